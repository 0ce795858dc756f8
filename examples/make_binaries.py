#!/usr/bin/env python3
"""Writes the binary files of the sample installations.

    python3 examples/make_binaries.py          write the files in place
    python3 examples/make_binaries.py --check  only compare; exit 1 if a file differs

The files are the PCBOARD.SYS drop files of the PCBoard 14 and PCBoard 12
installations and the PCBoard users file. Each layout below is a table of
(offset, length, encoding, field, note); every byte of a record belongs to
exactly one row, and the builder refuses a table with a gap or an overlap.
Integers are little-endian; texts are padded with blanks on the right and
must fit their field; reals are Microsoft Binary Format, as the BBS's own
BASIC runtime wrote them. Standard library only.
"""

import math
import struct
import sys
from pathlib import Path

from generated import write_or_check

HERE = Path(__file__).resolve().parent


# Microsoft Binary Format reals: the last byte is the exponent (bias 128, 0
# means the value 0); the byte before it holds the sign in bit 7 and the top
# seven bits of the mantissa below it; the rest is the mantissa, low byte
# first. The mantissa is 0.1fff... in binary with its leading 1 implied, so
# value = 0.1fff... x 2^(exponent - 128). A single has 24 mantissa bits, a
# double 56.
def mbf(value, size):
    bits = (size - 1) * 8
    if value == 0:
        return bytes(size)
    fraction, exponent = math.frexp(abs(value))  # 0.5 <= fraction < 1
    mantissa = round(fraction * 2**bits)
    if mantissa == 2**bits:  # rounding carried into a new bit
        mantissa >>= 1
        exponent += 1
    if not 1 <= exponent + 128 <= 255:
        raise ValueError(f"{value} does not fit a {size}-byte MBF real")
    mantissa &= ~(1 << (bits - 1))  # the implied leading 1 makes room...
    if value < 0:
        mantissa |= 1 << (bits - 1)  # ...for the sign
    return mantissa.to_bytes(size - 1, "little") + bytes([exponent + 128])


def from_mbf(data):
    bits = (len(data) - 1) * 8
    if data[-1] == 0:
        return 0.0
    mantissa = int.from_bytes(data[:-1], "little")
    negative = mantissa >> (bits - 1) & 1
    mantissa |= 1 << (bits - 1)
    value = math.ldexp(mantissa, data[-1] - 128 - bits)
    return -value if negative else value


def text(value, length):
    data = value.encode("cp437") if isinstance(value, str) else bytes(value)
    if len(data) > length:
        raise ValueError(f"{value!r} is longer than {length} bytes")
    return data.ljust(length, b" ")


def raw(value, length):
    data = bytes(value)
    if len(data) != length:
        raise ValueError(f"{value!r} is not {length} bytes")
    return data


ENCODINGS = {
    "text": text,  # blank-padded CP437 text
    "raw": raw,  # bytes as given, exactly the field's length
    "byte": lambda v, n: struct.pack("<B", v),  # a number 0-255
    "int16": lambda v, n: struct.pack("<h", v),
    "int32": lambda v, n: struct.pack("<i", v),
    "mbf4": lambda v, n: mbf(v, 4),  # MBF single
    "mbf8": lambda v, n: mbf(v, 8),  # MBF double
}


def build(layout, values, start=0):
    """One record from a layout table and a dict of field values."""
    record = bytearray()
    for offset, length, encoding, field, _note in layout:
        if offset != start + len(record):
            raise ValueError(f"{field}: offset {offset}, expected {start + len(record)}")
        data = ENCODINGS[encoding](values[field], length)
        if len(data) != length:
            raise ValueError(f"{field}: {len(data)} bytes for a {length}-byte field")
        record += data
    unused = set(values) - {row[3] for row in layout}
    if unused:
        raise ValueError(f"values for no field: {sorted(unused)}")
    return bytes(record)


# PCBOARD.SYS, PCBoard 14 layout: one 128-byte record. "door" notes what
# BELLHOP reads or writes; "BBS" fields are the BBS's own and pass through.
PCB14_LAYOUT = [
    (0, 2, "text", "display", 'BBS: local display switch, "-1" on'),
    (2, 2, "text", "printer", 'door: printer switch, "-1" on, " 0" off; cleared on printer errors'),
    (4, 2, "text", "page_bell", "door: page bell switch; written back; TOGGLER sets it"),
    (6, 2, "text", "caller_alarm", "door: caller alarm switch; written back"),
    (8, 1, "text", "sysop_flag", 'door: "N" sysop next, "X" exit after the call, blank'),
    (9, 2, "text", "error_corrected", "BBS: error-correcting connection switch"),
    (11, 1, "text", "graphics", 'door: "Y" ANSI caller, "7" 7-bit line, else plain'),
    (12, 1, "text", "node_chat", "BBS: node chat availability"),
    (13, 5, "text", "port_speed", "door: port (DTE) speed"),
    (18, 5, "text", "connect_speed", 'door: connect speed, or "Local"'),
    (23, 2, "int16", "user_record", "door: the caller's record in the users file"),
    (25, 15, "text", "first_name", "BBS: caller's first name"),
    (40, 12, "text", "password", "door: caller's password; written back"),
    (52, 2, "int16", "logon_minute", "BBS: minute of the day of the log-on"),
    (54, 2, "int16", "minutes_used", "BBS: minutes used earlier today"),
    (56, 5, "text", "logon_time", 'BBS: log-on time "hh:mm"'),
    (61, 2, "int16", "time_limit", "BBS: daily time limit in minutes"),
    (63, 2, "int16", "download_k", "door: download allowance in KB"),
    (65, 1, "byte", "conference", "door: conference the caller was in"),
    (66, 5, "raw", "conferences_joined", "BBS: bit map of joined conferences"),
    (71, 5, "raw", "conferences_scanned", "BBS: bit map of scanned conferences"),
    (76, 2, "int16", "conference_minutes", "BBS: minutes added by the conference"),
    (78, 2, "int16", "credit_minutes", "door: write-back adds the chat credit"),
    (80, 4, "text", "language", "BBS: language extension, blank for the default"),
    (84, 25, "text", "name", "door: caller's full name"),
    (109, 2, "int16", "minutes_left", "door: minutes the caller has left"),
    (111, 1, "byte", "node", "door: node number"),
    (112, 5, "text", "event_time", 'BBS: next event "hh:mm"'),
    (117, 2, "text", "event_active", "BBS: event switch"),
    (119, 2, "text", "slide_event", "BBS: sliding event switch"),
    (121, 4, "int32", "memorized_message", "door: memorised message number; written back"),
    (125, 1, "text", "com_port", 'door: serial port digit, "0" for none'),
    (126, 2, "raw", "reserved", "BBS: reserved"),
]

# Bytes that newer BBS releases append after the 128-byte record. The door
# and TOGGLER rewrite record 1 only and keep these as they are.
PCB14_EXTENSION = [
    (128, 25, "text", "alias", "BBS: caller's alias"),
    (153, 1, "text", "alias_in_use", 'BBS: "Y" when the alias is shown'),
    (154, 13, "text", "verify_phone", "BBS: phone number to verify"),
    (167, 33, "raw", "extension_reserved", "BBS: reserved"),
]

# PCBOARD.SYS, PCBoard 12 layout: one 128-byte record.
PCB12_LAYOUT = [
    (0, 2, "text", "display", 'BBS: local display switch, "-1" on'),
    (2, 2, "text", "printer", "BBS: printer switch (not read in this layout)"),
    (4, 2, "text", "page_bell", "door: page bell switch; written back"),
    (6, 2, "text", "caller_alarm", "door: caller alarm switch; written back"),
    (8, 2, "text", "sysop_flag", 'door: "N ", "X " or two blanks; written back'),
    (10, 4, "text", "speed", 'door: connect speed, or "L" for a local call'),
    (14, 27, "text", "name", "door: caller's full name"),
    (41, 15, "text", "first_name", "BBS: caller's first name"),
    (56, 2, "text", "graphics", 'door: "Y" ANSI caller'),
    (58, 12, "text", "password", "BBS: caller's password"),
    (70, 2, "int16", "user_record", "door: the caller's record in the users file"),
    (72, 2, "int16", "logon_minute", "BBS: minute of the day of the log-on"),
    (74, 2, "int16", "time_limit", "BBS: daily time limit in minutes"),
    (76, 4, "mbf4", "seconds_left", "door: seconds left; written back"),
    (80, 5, "text", "logon_time", 'BBS: log-on time "hh:mm"'),
    (85, 2, "text", "error_corrected", "BBS: error-correcting connection switch"),
    (87, 41, "raw", "reserved", "BBS: reserved"),
]

# PCBoard users file: 400-byte records, record n at (n - 1) x 400. Dates are
# "MMDDYY"; "000000" means none.
USERS_LAYOUT = [
    (0, 25, "text", "name", "caller's name"),
    (25, 24, "text", "city", ""),
    (49, 12, "text", "password", ""),
    (61, 13, "text", "business_phone", "business or data phone"),
    (74, 13, "text", "home_phone", "home or voice phone"),
    (87, 6, "text", "last_date_on", "date of the last call"),
    (93, 5, "text", "last_time_on", 'time of the last call "hh:mm"'),
    (98, 1, "text", "expert_mode", '"Y" or "N"'),
    (99, 1, "text", "protocol", "default protocol letter"),
    (100, 1, "raw", "flags", "flag bits"),
    (101, 6, "text", "dir_scan_date", "date of the last new-files scan"),
    (107, 1, "byte", "security_level", ""),
    (108, 2, "int16", "times_on", "number of calls"),
    (110, 1, "byte", "page_length", "lines per screen page"),
    (111, 2, "int16", "uploads", ""),
    (113, 2, "int16", "downloads", ""),
    (115, 8, "mbf8", "daily_download_bytes", "bytes downloaded today"),
    (123, 30, "text", "comment1", ""),
    (153, 30, "text", "comment2", ""),
    (183, 2, "int16", "minutes_used_today", ""),
    (185, 6, "text", "expiration_date", ""),
    (191, 1, "raw", "expired_security", "security level after expiry, one byte"),
    (192, 1, "byte", "conference", "last conference"),
    (193, 5, "raw", "conference_flags", "bit map of registered conferences"),
    (198, 5, "raw", "expired_conference_flags", "the same after expiry"),
    (203, 5, "raw", "selected_conferences", "bit map of conferences scanned"),
    (208, 8, "mbf8", "total_download_bytes", ""),
    (216, 8, "mbf8", "total_upload_bytes", ""),
    (224, 1, "text", "delete_flag", '"Y" marked for deletion, blank otherwise'),
    (225, 160, "raw", "last_message_read", "40 x MBF single, conferences 0-39"),
    (385, 15, "raw", "reserved", ""),
]


def last_read(*numbers):
    """Last-message-read pointers of conferences 0-39, as MBF singles."""
    numbers = list(numbers) + [0] * (40 - len(numbers))
    return b"".join(mbf(n, 4) for n in numbers)


def user(name, city, phone, level, **fields):
    """A users record with the usual values for whatever is not given."""
    values = {
        "name": name,
        "city": city,
        "password": "SECRET",
        "business_phone": phone,
        "home_phone": phone,
        "last_date_on": "122026",
        "last_time_on": "19:40",
        "expert_mode": "N",
        "protocol": "Z",
        "flags": b"\x00",
        "dir_scan_date": "122026",
        "security_level": level,
        "times_on": 1,
        "page_length": 23,
        "uploads": 0,
        "downloads": 0,
        "daily_download_bytes": 0,
        "comment1": "",
        "comment2": "",
        "minutes_used_today": 0,
        "expiration_date": "000000",
        "expired_security": bytes([level]),
        "conference": 0,
        "conference_flags": b"\x01\x00\x00\x00\x00",
        "expired_conference_flags": b"\x01\x00\x00\x00\x00",
        "selected_conferences": b"\x01\x00\x00\x00\x00",
        "total_download_bytes": 0,
        "total_upload_bytes": 0,
        "delete_flag": "",
        "last_message_read": last_read(),
        "reserved": bytes(15),
    }
    values.update(fields)
    return values


# The users of Harbor Light BBS (the PCBoard 14 installation). Node 1's
# caller is record 3, node 2's caller record 4.
HARBOR_LIGHT_USERS = [
    user("GIDEON MARSH", "PORT ALDER, WA", "360-555-0100", 110,
         expert_mode="Y", times_on=1874, uploads=212, downloads=96,
         last_date_on="122126", last_time_on="08:15", dir_scan_date="122126",
         comment1="Sysop", minutes_used_today=35,
         conference_flags=b"\x0f\x00\x00\x00\x00",
         expired_conference_flags=b"\x0f\x00\x00\x00\x00",
         selected_conferences=b"\x0f\x00\x00\x00\x00",
         total_download_bytes=3_145_728, total_upload_bytes=48_234_496,
         last_message_read=last_read(15236, 2210, 871, 64)),
    user("ROSALIND ACHTERBERG", "KELP HARBOR, WA", "360-555-0137", 20,
         times_on=311, uploads=4, downloads=58, last_date_on="121826",
         last_time_on="22:51", dir_scan_date="121826",
         comment1="Tide tables, boat plans", daily_download_bytes=0,
         total_download_bytes=6_815_744, total_upload_bytes=212_480,
         last_message_read=last_read(15102, 2199)),
    user("HAROLD FENWICK", "SALTMARSH, WA", "360-555-0162", 30,
         expert_mode="Y", times_on=742, uploads=31, downloads=140,
         last_date_on="122026", last_time_on="20:05", dir_scan_date="122026",
         comment1="Runs the lighthouse net", minutes_used_today=30,
         daily_download_bytes=412_160,
         conference_flags=b"\x07\x00\x00\x00\x00",
         expired_conference_flags=b"\x01\x00\x00\x00\x00",
         selected_conferences=b"\x05\x00\x00\x00\x00",
         total_download_bytes=21_495_808, total_upload_bytes=3_801_088,
         last_message_read=last_read(15230, 2207, 866)),
    user("MARISOL DUVANE", "CEDAR BLUFF, OR", "541-555-0119", 20,
         times_on=96, uploads=2, downloads=33, last_date_on="121926",
         last_time_on="23:12", dir_scan_date="121526", minutes_used_today=15,
         comment2="Asked about the fiddle tunes", conference=2,
         conference_flags=b"\x05\x00\x00\x00\x00",
         selected_conferences=b"\x05\x00\x00\x00\x00",
         total_download_bytes=2_310_144, total_upload_bytes=96_256,
         last_message_read=last_read(15188, 0, 859)),
    user("THEODORE KRANTZ", "LAMPREY FLATS, WA", "360-555-0184", 10,
         times_on=3, last_date_on="063026", last_time_on="11:02",
         dir_scan_date="063026", expiration_date="123126",
         expired_security=bytes([5]), delete_flag="Y",
         comment1="Never verified"),
]

# PCBoard 14 drop files. Node 1 is the sysop's own machine: a local log-on
# at the console. Node 2 has a caller on COM1 at 38400 (14400 connect) and a
# PCBOARD.SYS with the extension bytes after the record.
PCB14_COMMON = {
    "display": "-1", "printer": " 0", "page_bell": "-1", "sysop_flag": " ",
    "graphics": "Y", "node_chat": "A", "conference_minutes": 0,
    "credit_minutes": 0, "language": "", "event_time": "04:00",
    "event_active": "-1", "slide_event": " 0", "reserved": b"  ",
}
PCB14_NODE1 = dict(
    PCB14_COMMON, caller_alarm="-1", error_corrected=" 0",
    port_speed="38400", connect_speed="Local", user_record=3,
    first_name="HAROLD", password="SECRET", logon_minute=21 * 60 + 5,
    minutes_used=30, logon_time="21:05", time_limit=90, download_k=2048,
    conference=0, conferences_joined=b"\x07\x00\x00\x00\x00",
    conferences_scanned=b"\x05\x00\x00\x00\x00", name="HAROLD FENWICK",
    minutes_left=60, node=1, memorized_message=0, com_port="0")
PCB14_NODE2 = dict(
    PCB14_COMMON, caller_alarm=" 0", error_corrected="-1",
    port_speed="38400", connect_speed="14400", user_record=4,
    first_name="MARISOL", password="SECRET", logon_minute=21 * 60 + 18,
    minutes_used=15, logon_time="21:18", time_limit=60, download_k=1024,
    conference=2, conferences_joined=b"\x05\x00\x00\x00\x00",
    conferences_scanned=b"\x05\x00\x00\x00\x00", name="MARISOL DUVANE",
    minutes_left=45, node=2, memorized_message=15230, com_port="1")
PCB14_NODE2_EXTENSION = {
    "alias": "FIDDLEHEAD", "alias_in_use": "N", "verify_phone": "541-555-0119",
    "extension_reserved": bytes(33),
}

# PCBoard 12 drop files (Cedar Hollow BBS). Node 1: a local log-on with an
# hour left. Node 2: a plain-text caller at 2400 bit/s with 2730 seconds
# (45 minutes and a half) left. The port is COM1 by the PCB121 keyword.
PCB12_COMMON = {
    "display": "-1", "printer": " 0", "page_bell": "-1", "caller_alarm": "-1",
    "sysop_flag": "  ", "reserved": b" " * 41,
}
PCB12_NODE1 = dict(
    PCB12_COMMON, speed="L", name="OSWALD PIKE", first_name="OSWALD",
    graphics="Y ", password="SECRET", user_record=12,
    logon_minute=20 * 60 + 47, time_limit=60, seconds_left=3600,
    logon_time="20:47", error_corrected=" 0")
PCB12_NODE2 = dict(
    PCB12_COMMON, speed="2400", name="BEATRIX LOWE", first_name="BEATRIX",
    graphics="N ", password="SECRET", user_record=37,
    logon_minute=21 * 60 + 2, time_limit=60, seconds_left=2730,
    logon_time="21:02", error_corrected=" 0")


def outputs():
    """Every file this script owns, as {path: bytes}."""
    users = b"".join(build(USERS_LAYOUT, u) for u in HARBOR_LIGHT_USERS)
    return {
        HERE / "pcboard14/PCB/MAIN/USERS": users,
        HERE / "pcboard14/PCB/NODE1/PCBOARD.SYS": build(PCB14_LAYOUT, PCB14_NODE1),
        HERE / "pcboard14/PCB/NODE2/PCBOARD.SYS": build(PCB14_LAYOUT, PCB14_NODE2)
        + build(PCB14_EXTENSION, PCB14_NODE2_EXTENSION, start=128),
        HERE / "pcboard12/PCB/NODE1/PCBOARD.SYS": build(PCB12_LAYOUT, PCB12_NODE1),
        HERE / "pcboard12/PCB/NODE2/PCBOARD.SYS": build(PCB12_LAYOUT, PCB12_NODE2),
    }


def self_test():
    # Known encodings, and exact round trips of values the files hold.
    assert mbf(1.0, 4) == bytes([0x00, 0x00, 0x00, 0x81])
    assert mbf(10.0, 4) == bytes([0x00, 0x00, 0x20, 0x84])
    assert mbf(-1.0, 8) == bytes([0, 0, 0, 0, 0, 0, 0x80, 0x81])
    assert mbf(0.0, 8) == bytes(8)
    for value in (0.5, 2730, 3600, 15236, -3.25, 2.0**-120, 2.0**120):
        assert from_mbf(mbf(value, 4)) == value
    for value in (0.1, 2730, 48_234_496, -3.25, 2.0**-120, 2.0**120):
        assert from_mbf(mbf(value, 8)) == value


def main():
    self_test()
    write_or_check(outputs(), HERE, "make_binaries.py", __doc__)


if __name__ == "__main__":
    main()
