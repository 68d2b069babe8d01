#!/usr/bin/env python3
"""Outside check of the KEL link records in a saved drawing (.kvd).

Reads the drawing file with nothing but the standard library and prints,
for every link record stored under "RADIRURID2", one line:

    HANDLE NUMBER LPN value|value|...

The key values are decoded from the 1004 chunks by the column types given
per link path name on the command line (LPN=TYPES, one letter per key
column: l 32-bit integer '<i', r double '<d', t text with its zero byte,
which must be ASCII: host text writes other characters as \\U+XXXX).
LPN table records (their DO record) are passed over. Exit status 1 on
anything that does not decode.
"""
import codecs
import struct
import sys


def unquote(value):
    if len(value) < 2 or value[0] != '"' or value[-1] != '"':
        raise ValueError("not a quoted string: " + value)
    out = bytearray()
    i, body = 0, value[1:-1]
    while i < len(body):
        c = body[i]
        if c == "\\":
            n = body[i + 1]
            if n == "x":
                out.append(int(body[i + 2:i + 4], 16))
                i += 4
                continue
            out.append(ord(n))
            i += 2
            continue
        out.append(ord(c))
        i += 1
    return bytes(out)


def items_by_object(path):
    """{handle: [(code, value text)]} of the RADIRURID2 data."""
    objects, handle, app = {}, None, None
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("object "):
                handle, app = line.split()[1], None
            elif line.startswith("  extended-data "):
                app = unquote(line[len("  extended-data "):]).decode("ascii")
            elif line.startswith("    ") and handle and app == "RADIRURID2":
                code, _, value = line.strip().partition(" ")
                objects.setdefault(handle, []).append((int(code), value))
            elif not line.startswith("    "):
                app = None  # a field line or the next object ends the data
    return objects


def decode(block, types):
    values, at = [], 0
    for t in types:
        if t == "l":
            values.append(str(struct.unpack_from("<i", block, at)[0]))
            at += 4
        elif t == "r":
            values.append(repr(struct.unpack_from("<d", block, at)[0]))
            at += 8
        elif t == "t":
            end = block.index(b"\0", at)
            values.append(codecs.decode(block[at:end], "ascii", "strict"))
            at = end + 1
        else:
            raise ValueError("unknown column type " + t)
    if at != len(block):
        raise ValueError("bytes left after the key values")
    return values


def main(argv):
    types = dict(a.split("=", 1) for a in argv[2:])
    for handle, items in items_by_object(argv[1]).items():
        if items and items[0][0] == 1000:
            continue  # an LPN table record: its DO record, no links
        if not items or items[0][0] != 1071:
            raise ValueError(handle + ": no record counter")
        i = 1
        while i < len(items):
            if items[i] != (1002, '"{"'):
                raise ValueError(handle + ": a record must open with {")
            number = int(items[i + 1][1])
            lpn = unquote(items[i + 3][1]).decode("ascii")
            i += 4
            block = b""
            while items[i][0] == 1004:
                block += bytes.fromhex(items[i][1])
                i += 1
            i += 1  # the link word
            while items[i][0] == 1000:
                i += 1
            if items[i] != (1002, '"}"'):
                raise ValueError(handle + ": a record must close with }")
            i += 1
            print(handle, number, lpn, "|".join(decode(block, types[lpn])))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (ValueError, KeyError, IndexError, struct.error, UnicodeDecodeError) as e:
        print("kvdkeys:", e, file=sys.stderr)
        sys.exit(1)
