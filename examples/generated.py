"""What the generator scripts of the examples share: write their outputs in
place, or with --check only compare them with what is there."""

import sys


def write_or_check(outputs, here, script, usage, check_each=None):
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] and not check:
        sys.exit(usage)
    stale = []
    for path, data in outputs.items():
        if check_each:
            check_each(path, data)
        name = path.relative_to(here)
        if check:
            if not path.exists() or path.read_bytes() != data:
                stale.append(name)
            continue
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        print(f"wrote {name} ({len(data)} bytes)")
    for name in stale:
        print(f"{name} differs from what {script} writes")
    sys.exit(1 if stale else 0)
