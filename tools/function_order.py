#!/usr/bin/env python3
"""Writes door/function_order.txt: the functions of bellhop that a call runs,
in the order the linker should lay them out.

A door's code pages are mapped by the kernel in runs of 16 around each page
the program touches, so the code a call runs is best kept together: a door
alone then maps a few hundred KB of its code instead of all of it. bellhop is
linked with lld and --symbol-ordering-file=door/function_order.txt (see
CMakeLists.txt); functions not in the file follow, as the linker finds them,
and names that no longer exist are passed over.

The runs are the sample installation's usual calls under valgrind's
callgrind: a caller who answers "n" at the first question, one who asks for
a page and is shown the "no page" screen (RCLOSED.CFG), and one who hangs up
at the first question. Run after `make build` when the code has changed much;
it needs valgrind (apt-get install valgrind), the build does not.

    python3 tools/function_order.py [build directory]
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
QUESTION = b"Do you wish to page Gideon? "
REASON = b"What is your reason for paging Gideon? "


def read_until(sock, text, received):
    while text not in received[0]:
        data = sock.recv(65536)
        if not data:
            return False
        received[0] += data
    return True


def run(binary, installation, config, talk, out):
    caller, door = socket.socketpair()
    os.dup2(door.fileno(), 10)
    env = {
        "PATH": "/usr/bin:/bin",
        "PORTICO_COM1": "fd:10",
        "PORTICO_COM2": "none",
        "PORTICO_CONSOLE": "none",
        "PORTICO_DRIVES": "C=" + installation,
        "PORTICO_RUN_DIR": os.path.join(installation, "run"),
        "TERM": "xterm",
    }
    command = ["valgrind", "--tool=callgrind", "--demangle=no",
               "--callgrind-out-file=" + out, binary, config]
    process = subprocess.Popen(command, env=env, cwd=installation, pass_fds=(10,),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    door.close()
    os.close(10)
    try:
        talk(caller, [b""])
    finally:
        caller.close()
        process.wait()


def answer_no(caller, received):
    if read_until(caller, QUESTION, received):
        caller.sendall(b"n\r")
        read_until(caller, b"\0never", received)


def shown_no_page(caller, received):
    if read_until(caller, QUESTION, received):
        caller.sendall(b"y\r")
        if read_until(caller, REASON, received):
            caller.sendall(b"the printer is on fire\r")
            read_until(caller, b"\0never", received)


def hang_up(caller, received):
    read_until(caller, QUESTION, received)


def functions(binary, profile):
    """The functions of `binary` in a callgrind profile, the busiest first."""
    listing = subprocess.run(["callgrind_annotate", "--threshold=100", profile],
                             capture_output=True, text=True, check=True).stdout
    names = []
    marker = "[" + binary + "]"
    for line in listing.splitlines():
        if not line.rstrip().endswith(marker):
            continue
        # "  12,345 ( 1.23%)  file:name [binary]"
        where = line.split(")", 1)[1].strip()
        where = where[: -len(marker)].strip()
        names.append(where.split(":", 1)[1] if ":" in where else where)
    return names


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    binary = os.path.realpath(os.path.join(build, "bellhop"))
    order = []
    seen = set()
    with tempfile.TemporaryDirectory() as scratch:
        for config, talk in (("REMOTE.CFG", answer_no), ("RCLOSED.CFG", shown_no_page),
                             ("REMOTE.CFG", hang_up)):
            installation = os.path.join(scratch, "pcboard14-" + str(len(seen)))
            shutil.copytree(os.path.join(ROOT, "examples", "pcboard14"), installation)
            profile = os.path.join(scratch, "callgrind.out")
            run(binary, installation, config, talk, profile)
            for name in functions(binary, profile):
                if name not in seen:
                    seen.add(name)
                    order.append(name)
            shutil.rmtree(installation)
    if not order:
        sys.exit("no functions of " + binary + " were run")
    with open(os.path.join(ROOT, "door", "function_order.txt"), "w") as out:
        out.write("".join(name + "\n" for name in order))
    print(len(order), "functions")


if __name__ == "__main__":
    main()
