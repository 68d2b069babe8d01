#!/usr/bin/env python3
# Reference for the number text tests: reads "form p s bits" lines (form D, F,
# N or M for DOUBLE PRECISION, FLOAT, NUMERIC, DECIMAL; bits the double's 64-bit
# pattern in hexadecimal) and prints "digits e negative text" for each line.
import struct
import sys
from decimal import Context, Decimal, ROUND_HALF_EVEN

EXACT18 = Context(prec=18, rounding=ROUND_HALF_EVEN, Emin=-99999, Emax=99999)


def to_digits(x):
    """17 digits, exponent, negative: the exact decimal of x rounded to 18
    digits half-even, then at the 17th half-up."""
    if x != x:
        return [0] * 17, 'nonfinite', 0
    if x in (float('inf'), float('-inf')):
        return [1] + [0] * 16, 'nonfinite', 1 if x < 0 else 0
    if x == 0:
        return [0] * 17, 0, 0
    negative = 1 if x < 0 else 0
    rounded = EXACT18.plus(Decimal(abs(x)))
    _, digs, exp = rounded.as_tuple()
    digs = list(digs)
    e = len(digs) + exp
    digs += [0] * (18 - len(digs))
    d17, d18 = digs[:17], digs[17]
    if d18 >= 5:
        value = int(''.join(map(str, d17))) + 1
        if value == 10 ** 17:
            value //= 10
            e += 1
        d17 = [int(c) for c in str(value)]
    return d17, e, negative


def cascade(d, e, r):
    """Rounding at position r: the carry runs from d17 through d(r+1), each
    digit plus the carry carrying at 5, then into dr and leftwards."""
    d = list(d)
    carry = 0
    for i in range(16, r - 1, -1):       # d17 .. d(r+1), zero-based 16 .. r
        carry = 1 if d[i] + carry >= 5 else 0
    i = r - 1
    while carry and i >= 0:
        d[i] += 1
        if d[i] == 10:
            d[i] = 0
        else:
            carry = 0
        i -= 1
    if carry:
        return [1] + [0] * 16, e + 1
    return d, e


def digit(d, n):
    return str(d[n - 1]) if 1 <= n <= 17 else '0'


def fixed(d, e, f):
    whole = ''.join(digit(d, i) for i in range(1, e + 1)) if e >= 1 else '0'
    frac = ''.join('0' if e + i <= 0 else digit(d, e + i) for i in range(1, f + 1)).rstrip('0')
    return whole + ('.' + frac if frac else '')


def exponential(d, e, k):
    frac = ''.join(digit(d, i) for i in range(2, k + 2)).rstrip('0')
    x = e - 1
    return '%d.%sE%s%03d' % (d[0], frac, '+' if x >= 0 else '-', abs(x))


def layout(form, p, s, e, negative):
    """(exponential, r, k or f) by the form table."""
    if form == 'D':
        if e > 16 or e < 0:
            return True, 16, 15
        return False, 16, 16 - e if e >= 1 else 16
    if form == 'F':
        if e > p or e > 16 or e < -p:
            return True, min(p, 15) + 1, min(max(p - 1, 0), 15)
        if e <= 0:
            return False, min(p + e, 15) + 1, min(p, 15 - e)
        f = max(min(15 - e, p - 1), 0)
        return False, min(e + f, 15) + 1, f
    if form == 'N':
        if e > p - s or e > 16 or e < -s:
            return True, min(p, 15) + 1, min(max(p - 1, 0), 15)
        return False, min(max(s + e, 0), 15) + 1, max(min(s, 15 - e), 0)
    if form == 'M':
        q = p if negative else p + 1
        if e > q or e > 16 or e < -q:
            return True, min(s + p, 15) + 1, min(max(s + p - 1, 0), 15)
        if e <= 0:
            m = max(min(p + e, 15, s), 0)
            return False, m + 1, m - e
        return False, min(s + e, 15) + 1, max(min(15 - e, q - 1, s), 0)
    raise ValueError(form)


def text(form, p, s, x):
    d, e, negative = to_digits(x)
    if e == 'nonfinite':
        return d, e, negative, ('NaN' if d[0] == 0 else ('-1E+999' if negative else '1E+999'))
    expo, r, count = layout(form, p, s, e, negative)
    rd, re = cascade(d, e, r)
    body = exponential(rd, re, count) if expo else fixed(rd, re, count)
    # The sign goes only before a text with a digit that is not zero.
    if negative and any(c in '123456789' for c in body.split('E')[0]):
        body = '-' + body
    return d, e, negative, body


def main():
    out = []
    for line in sys.stdin:
        if not line.strip():
            continue
        form, p, s, bits = line.split()
        x = struct.unpack('<d', struct.pack('<Q', int(bits, 16)))[0]
        d, e, negative, t = text(form, int(p), int(s), x)
        e_text = '2147483647' if e == 'nonfinite' else str(e)
        out.append('%s %s %d %s' % (''.join(map(str, d)), e_text, negative, t))
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
