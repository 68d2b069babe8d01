#!/usr/bin/env python3
"""Outside check of the line positions of displayable-attribute blocks.

    dalines.py FILE QX QY QZ HANDLE:H:HEIGHT:ROTATION...

For each block (by handle) the attribute definitions' positions and
alignment points stored in the drawing file are compared (1e-9) with the
rule computed here again: lines 5/3 of the height apart in the direction
of rotation minus 1.57 radians; aligned (H 3) and fit (H 5) lines take the
angle of the two points (Q relative to the first point); an aligned first
line without a height takes the height at which its characters, 0.8 x
height wide each, span the points, and the lines after it are left-justified
with it. Prints "N lines" and exits 0, or names the first difference and
exits 1.
"""
import math
import sys


def read_blocks(path):
    """{block handle: [fields of each attribute definition]} in file order."""
    blocks, current = {}, None
    with open(path, encoding="ascii") as f:
        for line in f:
            words = line.split()
            if line.startswith("object "):
                current = None
                if words[2] == "QdDbAttributeDefinition":
                    current = {}
                    blocks.setdefault(words[4], []).append(current)
            elif current is not None and line.startswith("  ") and not line.startswith("   "):
                current[words[0]] = line.strip()[len(words[0]) + 1:]
    return blocks


def point(text):
    return [float(v) for v in text.split()]


def text_length(field):
    # A quoted host text; an escape \U+XXXX counts as one character.
    body = field[1:-1]
    n, i = 0, 0
    while i < len(body):
        if body.startswith("\\U+", i):
            j = i + 3
            while j < len(body) and j < i + 7 and body[j] in "0123456789ABCDEFabcdef":
                j += 1
            i = j
        else:
            i += 2 if body[i] == "\\" else 1
        n += 1
    return n


def next_line(p, height, rotation):
    d = height * 1.6666666666666665
    a = rotation - 1.57
    return [p[0] + d * math.cos(a), p[1] + d * math.sin(a), p[2]]


def expected(defs, q, h, height, rotation):
    p, q = [0.0, 0.0, 0.0], list(q)
    if h == 3:
        height = 0.0
    out = []
    for k, d in enumerate(defs):
        rot = rotation
        pos, align = list(p), None
        if h in (3, 5):
            rot = math.atan2(q[1] - p[1], q[0] - p[0]) % (2 * math.pi)
            align = list(q)
            q = next_line(q, height, rot)
        out.append((pos, align))
        p = next_line(p, height, rot)
        if height == 0 and h == 3:
            height = math.dist(pos, align) / (0.8 * text_length(d["text"]))
            h, rotation = 0, rot
            p = next_line(p, height, rot)
    return out


def main(argv):
    blocks = read_blocks(argv[1])
    q = [float(v) for v in argv[2:5]]
    lines = 0
    for spec in argv[5:]:
        handle, h, height, rotation = spec.split(":")
        defs = blocks.get(handle, [])
        if not defs:
            print("no attribute definitions in block", handle)
            return 1
        for k, (pos, align) in enumerate(expected(defs, q, int(h), float(height), float(rotation))):
            got = point(defs[k]["position"])
            if any(abs(a - b) > 1e-9 for a, b in zip(got, pos)):
                print(handle, "line", k, "position", got, "expected", pos)
                return 1
            if align is not None:
                got = point(defs[k]["alignment"])
                if any(abs(a - b) > 1e-9 for a, b in zip(got, align)):
                    print(handle, "line", k, "alignment", got, "expected", align)
                    return 1
            lines += 1
    print(lines, "lines")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
