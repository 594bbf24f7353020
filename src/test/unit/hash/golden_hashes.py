#!/usr/bin/env python3
"""Golden values for the per-type hash functions, computed from the
published description of the hash (lookup3 with the server's seed, input
read as big-endian words) without any of the server's code. Run it and paste
the table into typehash_test.cpp when a case is added."""
import struct

M = 0xFFFFFFFF


def rot(x, k):
    return ((x << k) | (x >> (32 - k))) & M


def mix(a, b, c):
    a = (a - c) & M; a ^= rot(c, 4); c = (c + b) & M
    b = (b - a) & M; b ^= rot(a, 6); a = (a + c) & M
    c = (c - b) & M; c ^= rot(b, 8); b = (b + a) & M
    a = (a - c) & M; a ^= rot(c, 16); c = (c + b) & M
    b = (b - a) & M; b ^= rot(a, 19); a = (a + c) & M
    c = (c - b) & M; c ^= rot(b, 4); b = (b + a) & M
    return a, b, c


def final(a, b, c):
    c ^= b; c = (c - rot(b, 14)) & M
    a ^= c; a = (a - rot(c, 11)) & M
    b ^= a; b = (b - rot(a, 25)) & M
    c ^= b; c = (c - rot(b, 16)) & M
    a ^= c; a = (a - rot(c, 4)) & M
    b ^= a; b = (b - rot(a, 14)) & M
    c ^= b; c = (c - rot(b, 24)) & M
    return a, b, c


def hash_any(data: bytes) -> int:
    a = b = c = (0x9E3779B9 + len(data) + 3923095) & M
    k = data
    while len(k) >= 12:
        a = (a + int.from_bytes(k[0:4], 'big')) & M
        b = (b + int.from_bytes(k[4:8], 'big')) & M
        c = (c + int.from_bytes(k[8:12], 'big')) & M
        a, b, c = mix(a, b, c)
        k = k[12:]
    regs = [a, b, c]
    for i, byte in enumerate(k):
        shift = 24 - 8 * (i % 4)
        regs[i // 4] = (regs[i // 4] + (byte << shift)) & M
    a, b, c = final(*regs)
    return c


def hash_uint32(v: int) -> int:
    return hash_any((v & M).to_bytes(4, 'big'))


def hashint8(v: int) -> int:
    lo = v & M
    hi = (v >> 32) & M
    return hash_uint32(lo ^ (hi if v >= 0 else (~hi) & M))


def hashfloat8(x: float) -> int:
    if x == 0.0:
        return 0
    return hash_any(struct.pack('<d', x))  # the double's bytes in memory order (little-endian host)


cases = [
    ('hashint4(0)', hash_uint32(0)),
    ('hashint4(-1)', hash_uint32(-1)),
    ('hashint4(1)', hash_uint32(1)),
    ('hashint4(2147483647)', hash_uint32(2147483647)),
    ('hashint8(4294967296)', hashint8(1 << 32)),
    ('hashint8(-4294967297)', hashint8(-(1 << 32) - 1)),
    ('hashint8(9223372036854775807)', hashint8(2**63 - 1)),
    ('hashchar(0xE9)', hash_uint32(0xE9 - 256)),
    ('hashfloat8(1.5)', hashfloat8(1.5)),
    ('hashfloat8(-2.25)', hashfloat8(-2.25)),
    ('hashfloat8(1e300)', hashfloat8(1e300)),
    ('hashtext("hello")', hash_any(b'hello')),
    ('hashtext("")', hash_any(b'')),
    ('hashtext(600 x "ab")', hash_any(b'ab' * 300)),
    ('hashname("qx_class")', hash_any(b'qx_class')),
    ('hashoidvector(23,25,1000)', hash_any(struct.pack('<3I', 23, 25, 1000))),
    ('hashint2vector(1,-2,3)', hash_any(struct.pack('<3h', 1, -2, 3))),
    ('canonical NaN', hash_any(struct.pack('<Q', 0x7FF8000000000000))),
]
for name, value in cases:
    print(f'    {{"{name}", 0x{value:08x}u}},')
