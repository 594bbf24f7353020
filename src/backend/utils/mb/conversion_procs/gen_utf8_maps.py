#!/usr/bin/env python3
"""Builds the mapping tables of the UTF-8 conversion modules.

Reads the glibc charmaps (share/i18n/charmaps/*.gz of the locales package),
Python's own codecs for the Microsoft code pages and GB 18030, and the Unihan
data of the unicode-data package (for CNS 11643 plane 14), applies the rules
by which this server's tables deviate from those sources, and writes one
header of constant arrays per module. The build stops (exit status 1) when a
table would hold a key twice or when a row count differs from the count the
conversion modules are known to need. Every row is compared with a second
source where there is one; the rows that differ are listed, with the rule
that decided each, in a report beside the headers.

Also writes the IBM extension table of the EUC_JP - SJIS module from the same
sources, and stops the build unless its row counts hold.

Usage: gen_utf8_maps.py --charmaps DIR --unihan DIR --outdir DIR
"""

import argparse
import bz2
import gzip
import os
import re
import sys


class GenError(Exception):
    pass


# ---- sources ----

def read_charmap(charmaps, name, max_cp=0x10FFFF):
    """code -> code point for every single-character line of a glibc charmap
    (up to max_cp)."""
    rows = {}
    in_map = False
    line_re = re.compile(r'<U([0-9A-Fa-f]+)>(?:\.\.<U([0-9A-Fa-f]+)>)?\s+((?:/x[0-9a-fA-F]{2})+)')
    with gzip.open(os.path.join(charmaps, name + '.gz'), 'rt', encoding='latin-1') as f:
        for line in f:
            if line.startswith('CHARMAP'):
                in_map = True
                continue
            if line.startswith('END CHARMAP'):
                break
            # Lines for sequences of two characters are commented out.
            if not in_map or line.startswith('%'):
                continue
            m = line_re.match(line)
            if not m:
                continue
            first = int(m.group(1), 16)
            last = int(m.group(2), 16) if m.group(2) else first
            if first > max_cp:
                continue
            raw = bytes(int(x, 16) for x in m.group(3).split('/x')[1:])
            base = int.from_bytes(raw, 'big')
            for u in range(first, last + 1):
                code = base + (u - first)
                # A range steps the last byte only; one that carried would be misread.
                if (code & 0xFF) < (base & 0xFF):
                    raise GenError(f'{name}: range at {m.group(0)} crosses a byte boundary')
                if code in rows:
                    raise GenError(f'{name}: code 0x{code:x} twice')
                rows[code] = u
    return rows


def codec_char(codec, code, nbytes):
    """The single code point codec decodes the bytes of code to, or None."""
    try:
        s = code.to_bytes(nbytes, 'big').decode(codec)
    except (UnicodeDecodeError, ValueError):
        return None
    return ord(s) if len(s) == 1 else None


def codec_single(codec):
    rows = {}
    for b in range(0x80, 0x100):
        u = codec_char(codec, b, 1)
        if u is not None:
            rows[b] = u
    return rows


def codec_double(codec, leads, trails=range(0x40, 0x100)):
    rows = {}
    for lead in leads:
        for trail in trails:
            code = (lead << 8) | trail
            u = codec_char(codec, code, 2)
            if u is not None:
                rows[code] = u
    return rows


def codec_euc_three(codec):
    """The 0x8F-prefixed three-byte codes of an EUC codec."""
    rows = {}
    for r in range(0xA1, 0xFF):
        for c in range(0xA1, 0xFF):
            code = 0x8F0000 | (r << 8) | c
            u = codec_char(codec, code, 3)
            if u is not None:
                rows[code] = u
    return rows


def read_unihan_cns_plane(unihan, plane_letter):
    """code (two bytes, 0x21-0x7E each) -> code point for one plane of the kCNS1986 field."""
    rows = {}
    with bz2.open(os.path.join(unihan, 'Unihan_OtherMappings.txt.bz2'), 'rt', encoding='utf-8') as f:
        for line in f:
            if '\tkCNS1986\t' not in line:
                continue
            cp, _, value = line.rstrip('\n').split('\t')
            if not value.startswith(plane_letter + '-'):
                continue
            code = int(value[2:], 16)
            if code in rows:
                raise GenError(f'kCNS1986: {value} twice')
            rows[code] = int(cp[2:], 16)
    return rows


def only(rows, lo, hi):
    return {c: u for c, u in rows.items() if lo <= c <= hi}


# ---- table building ----

def utf8_code(u):
    return int.from_bytes(chr(u).encode('utf-8', 'surrogatepass'), 'big')


class Table:
    """One encoding's pair of tables, with what decided the rows that differ from the sources."""

    def __init__(self, name, lu, want_lu, want_ul, second=None, second_name=None,
                 primary_name='', rules=None, winner=None, extra_ul=None, combined=None):
        self.name = name
        self.lu = dict(lu)             # local code -> code point
        self.want_lu = want_lu
        self.want_ul = want_ul
        self.second = second           # local code -> code point, or None
        self.second_name = second_name
        self.primary_name = primary_name
        self.rules = rules or {}       # local code -> text of the rule that set or removed it
        self.winner = winner or min    # picks the code of a character with several
        self.extra_ul = extra_ul or {} # UTF-8 code -> local code, beyond the reverse of lu
        self.combined = combined or [] # (local code, first code point, second code point)

    def build(self):
        for code, u in self.lu.items():
            if not 0 <= u <= 0x10FFFF or 0xD800 <= u <= 0xDFFF:
                raise GenError(f'{self.name}: 0x{code:x} maps to no character (U+{u:X})')
        by_char = {}
        for code, u in self.lu.items():
            by_char.setdefault(u, []).append(code)
        ul = {}
        self.losers = []
        for u, codes in by_char.items():
            win = self.winner(codes)
            ul[utf8_code(u)] = win
            self.losers.extend((c, u, win) for c in codes if c != win)
        for key, code in self.extra_ul.items():
            if key in ul:
                raise GenError(f'{self.name}: UTF-8 key 0x{key:x} twice')
            ul[key] = code
        self.lu_rows = sorted((c, utf8_code(u)) for c, u in self.lu.items())
        self.ul_rows = sorted(ul.items())
        self.lu_combined = sorted((c, utf8_code(a), utf8_code(b)) for c, a, b in self.combined)
        self.ul_combined = sorted((utf8_code(a), utf8_code(b), c) for c, a, b in self.combined)
        for rows, what in ((self.lu_rows, 'to UTF-8'), (self.ul_rows, 'from UTF-8'),
                           (self.lu_combined, 'combined to UTF-8'),
                           (self.ul_combined, 'combined from UTF-8')):
            keys = [r[:-1] if what.startswith('combined from') else r[0] for r in rows]
            if len(set(keys)) != len(keys):
                raise GenError(f'{self.name}: a key twice in the table {what}')
        if self.combined and {c for c, _, _ in self.combined} & set(self.lu):
            raise GenError(f'{self.name}: a combined code also has a single row')
        errors = []
        if len(self.lu_rows) != self.want_lu:
            errors.append(f'{self.name}: {len(self.lu_rows)} rows to UTF-8, want {self.want_lu}')
        if len(self.ul_rows) != self.want_ul:
            errors.append(f'{self.name}: {len(self.ul_rows)} rows from UTF-8, want {self.want_ul}')
        if self.combined and len(self.combined) != 25:
            errors.append(f'{self.name}: {len(self.combined)} combined rows, want 25')
        if errors:
            raise GenError('; '.join(errors))
        return self

    def differences(self):
        """Report lines for the rows where the second source says otherwise."""
        if self.second is None:
            return []
        out = []
        for code in sorted(set(self.lu) | set(self.second)):
            mine, theirs = self.lu.get(code), self.second.get(code)
            if mine == theirs:
                continue
            rule = self.rules.get(code, f'{self.primary_name} is the table\'s source')
            show = lambda u: 'none' if u is None else f'U+{u:04X}'
            out.append(f'  0x{code:x}: table {show(mine)}, {self.second_name} {show(theirs)}; {rule}')
        return out


def single_byte(name, rows, want, **kw):
    return Table(name, only(rows, 0x80, 0xFF), want, want, **kw)


# Rules by which the tables leave their sources, each with the text the report gives.
EUC_JP_SUBSTITUTIONS = {
    0xA1C1: 0xFF5E, 0xA1C2: 0x2225, 0xA1DD: 0xFF0D, 0xA1F1: 0xFFE0,
    0xA1F2: 0xFFE1, 0xA2CC: 0xFFE2, 0x8FA2C3: 0xFFE4,
}

BIG5_REPLACEMENT = [0xA15A, 0xA1C3, 0xA1C5, 0xA1FE, 0xA240, 0xA2CC, 0xA2CE]
BIG5_ADDED = {0xF9D6: 0x7881, 0xF9D7: 0x92B9, 0xF9D8: 0x88CF, 0xF9D9: 0x58BB,
              0xF9DA: 0x6052, 0xF9DB: 0x7CA7, 0xF9DC: 0x5AFA}

SJIS_EXTRA_UL = {0xA2: 0x8191, 0xA3: 0x8192, 0xA5: 0x5C, 0xAC: 0x81CA, 0x2016: 0x8161,
                 0x203E: 0x7E, 0x2212: 0x817C, 0x301C: 0x8160}


def jis_pairs(euc):
    """The 25 local characters of JIS X 0213 that stand for two code points."""
    rows = []
    def add(eucs, sjiss, firsts, seconds):
        for e, s, a, b in zip(eucs, sjiss, firsts, seconds):
            rows.append((e if euc else s, a, b))
    add(range(0xA4F7, 0xA4FC), range(0x82F5, 0x82FA),
        [0x304B, 0x304D, 0x304F, 0x3051, 0x3053], [0x309A] * 5)
    add(range(0xA5F7, 0xA5FF), range(0x8397, 0x839F),
        [0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30BB, 0x30C4, 0x30C8], [0x309A] * 8)
    add([0xA6F8], [0x83F6], [0x31F7], [0x309A])
    add([0xABC4], [0x8663], [0x00E6], [0x0300])
    add([0xABC8, 0xABC9], [0x8667, 0x8668], [0x0254] * 2, [0x0300, 0x0301])
    add([0xABCA, 0xABCB], [0x8669, 0x866A], [0x028C] * 2, [0x0300, 0x0301])
    add([0xABCC, 0xABCD], [0x866B, 0x866C], [0x0259] * 2, [0x0300, 0x0301])
    add([0xABCE, 0xABCF], [0x866D, 0x866E], [0x025A] * 2, [0x0300, 0x0301])
    add([0xABE5], [0x8685], [0x02E9], [0x02E5])
    add([0xABE6], [0x8686], [0x02E5], [0x02E9])
    return rows


def sjis_to_jis_row(code):
    """The JIS row and cell (1-94 each) of a two-byte SJIS code."""
    lead, trail = code >> 8, code & 0xFF
    row = (lead - 0x81 if lead < 0xA0 else lead - 0xC1) * 2 + 1
    if trail >= 0x9F:
        return row + 1, trail - 0x9E
    return row, trail - 0x3F - (1 if trail >= 0x80 else 0)


def read_cp932():
    """The double-byte codes of code page 932 (Python's codec)."""
    return codec_double('cp932', [x for x in range(0x81, 0xFD) if not 0xA0 <= x <= 0xDF])


def read_eucjp_jis(cm):
    """EUC-JP's JIS X 0208, half-width kana and JIS X 0212 codes from glibc, with
    the forms code page 932 uses for a few symbols; and the rules applied."""
    eucjp = {c: u for c, u in cm('EUC-JP').items() if c >= 0x8EA1}
    rules = {}
    for code, u in EUC_JP_SUBSTITUTIONS.items():
        eucjp[code] = u
        rules[code] = f'the code page 932 form U+{u:04X}'
    # JIS X 0212's tilde is published as the ASCII U+007E, which the lookups never reach.
    del eucjp[0x8FA2B7]
    rules[0x8FA2B7] = 'JIS X 0212 0x2237 is the ASCII tilde and has no row'
    return eucjp, rules


def ibm_user_codes(cp932, jis_chars):
    """IBM extension code -> EUC-JP code of the JIS X 0212 user-defined rows, for
    the IBM extensions outside JIS X 0208/0212, consecutive in IBM-code order."""
    codes = {}
    next_ibm = 0x8FF3F3
    for code in range(0xFA40, 0xFC4C):
        u = cp932.get(code)
        # The numero sign keeps an IBM code of its own beside JIS X 0212's 0x8FA2F1.
        if u is None or (u in jis_chars and code != 0xFA59):
            continue
        codes[code] = next_ibm
        next_ibm += 1
        if (next_ibm & 0xFF) == 0xFF:
            next_ibm += 0x100 - 0xFF + 0xA1
    if next_ibm != 0x8FF5A1:
        raise GenError(f'EUC_JP: IBM extensions end before 0x{next_ibm:x}, not at 0x8FF4FE')
    return codes


def build_tables(charmaps, unihan):
    cm = lambda name: read_charmap(charmaps, name)
    t = {}

    iso_parts = [('ISO8859_2', 2, 128), ('ISO8859_3', 3, 121), ('ISO8859_4', 4, 128),
                 ('ISO8859_9', 9, 128), ('ISO8859_10', 10, 128), ('ISO8859_13', 13, 128),
                 ('ISO8859_14', 14, 128), ('ISO8859_15', 15, 128), ('ISO8859_16', 16, 128),
                 ('ISO8859_5', 5, 128), ('ISO8859_6', 6, 83), ('ISO8859_7', 7, 125),
                 ('ISO8859_8', 8, 92)]
    for name, part, want in iso_parts:
        t[name] = single_byte(name, cm(f'ISO-8859-{part}'), want, primary_name='glibc charmap',
                              second=codec_single(f'iso8859_{part}'), second_name=f'Python iso8859_{part}')

    t['WIN866'] = single_byte('WIN866', cm('IBM866'), 128, primary_name='glibc charmap',
                              second=codec_single('cp866'), second_name='Python cp866')
    # glibc has no code page 874 of Microsoft's; its TIS-620 lacks the 0x80-0x9F punctuation.
    t['WIN874'] = single_byte('WIN874', codec_single('cp874'), 97, primary_name='Python cp874')
    for cp, want in ((1250, 123), (1251, 127), (1252, 123), (1253, 111), (1254, 121),
                     (1255, 105), (1256, 128), (1257, 116), (1258, 119)):
        t[f'WIN{cp}'] = single_byte(f'WIN{cp}', cm(f'CP{cp}'), want, primary_name='glibc charmap',
                                    second=codec_single(f'cp{cp}'), second_name=f'Python cp{cp}')
    t['KOI8R'] = single_byte('KOI8R', cm('KOI8-R'), 128, primary_name='glibc charmap',
                             second=codec_single('koi8_r'), second_name='Python koi8_r')
    t['KOI8U'] = single_byte('KOI8U', cm('KOI8-U'), 128, primary_name='glibc charmap',
                             second=codec_single('koi8_u'), second_name='Python koi8_u')

    t['EUC_CN'] = Table('EUC_CN', only(cm('GB2312'), 0xA1A1, 0xF7FE), 7445, 7445,
                        primary_name='glibc GB2312',
                        second=codec_double('gb2312', range(0xA1, 0xF8), range(0xA1, 0xFF)),
                        second_name='Python gb2312')

    # Code page 936: every two-byte code, and the euro sign as the single byte 0x80.
    cp936 = codec_double('cp936', range(0x81, 0xFF))
    cp936[0x80] = 0x20AC
    t['GBK'] = Table('GBK', only(cm('GBK'), 0x80, 0xFFFF), 21792, 21792,
                     primary_name='glibc GBK', second=cp936, second_name='Python cp936',
                     rules={0x80: 'the single byte 0x80 is the euro sign'})

    # The Basic Multilingual Plane as GB 18030 first published it (every character
    # has a code); glibc follows the later revisions, which move a few characters
    # off the plane.
    gb = {}
    for u in range(0x80, 0x10000):
        if 0xD800 <= u <= 0xDFFF:
            continue
        gb[int.from_bytes(chr(u).encode('gb18030'), 'big')] = u
    gb_glibc = read_charmap(charmaps, 'GB18030', 0xFFFF)
    t['GB18030'] = Table('GB18030', gb, 63360, 63360, primary_name='Python gb18030 '
                         '(one row for every character U+0080 to U+FFFF but the surrogates)',
                         second={c: u for c, u in gb_glibc.items() if c >= 0x8000},
                         second_name='glibc GB18030')
    two = sum(1 for c in gb if c <= 0xFFFF)
    if two != 23940 or min(c for c in gb if c > 0xFFFF) != 0x81308130 or max(gb) != 0x8431A439:
        raise GenError('GB18030: two-byte and four-byte ranges are not the expected ones')

    euc_kr = only(cm('EUC-KR'), 0xA1A1, 0xFDFE)
    if euc_kr.get(0xA2E8) != 0x327E:
        raise GenError('EUC_KR: 0xA2E8 is not U+327E')
    t['EUC_KR'] = Table('EUC_KR', euc_kr, 8227, 8227, primary_name='glibc EUC-KR',
                        second=codec_double('euc_kr', range(0xA1, 0xFE), range(0xA1, 0xFF)),
                        second_name='Python euc_kr', rules={0xA2E8: 'U+327E is 0xA2E8'})

    uhc = codec_double('cp949', range(0x81, 0xFF))
    rules = {}
    uhc[0xA2E8] = 0x327E
    rules[0xA2E8] = 'U+327E is 0xA2E8'
    private = [(0xC900 | c) for c in range(0xA1, 0xFF)] + [(0xFE00 | c) for c in range(0xA1, 0xFF)]
    for i, code in enumerate(private):
        if code in uhc:
            raise GenError(f'UHC: user-defined code 0x{code:x} already mapped')
        uhc[code] = 0xE000 + i
        rules[code] = 'user-defined codes map to U+E000 to U+E0BB in order'
    t['UHC'] = Table('UHC', uhc, 17237, 17237, primary_name='Python cp949',
                     second=only(cm('CP949'), 0x8141, 0xFEFE), second_name='glibc CP949', rules=rules)

    johab = only(cm('JOHAB'), 0x8441, 0xFFFF)
    rules = {0xD9E8: 'U+327E is 0xD9E8'}
    # U+3000 at 0x8441 and the lone initial consonants among 0x8442 to 0x845D
    # (those with a code of their own as an initial) have no row; the lone
    # final consonants there keep theirs.
    for code in range(0x8441, 0x845E):
        if code not in johab:
            rules[code] = 'U+3000 and the lone initial consonants have no row'
    if 0x8441 in johab or min(johab) != 0x8444:
        raise GenError('JOHAB: the table does not start at 0x8444')
    if johab.get(0xD9E8) != 0x327E:
        raise GenError('JOHAB: 0xD9E8 is not U+327E')
    t['JOHAB'] = Table('JOHAB', johab, 17049, 17049, primary_name='glibc JOHAB',
                       second=codec_double('johab', range(0x84, 0xFA), range(0x31, 0xFF)),
                       second_name='Python johab', rules=rules)

    big5 = only(codec_double('big5', range(0xA1, 0xFA)), 0xA140, 0xF9D5)
    rules = {}
    for code in BIG5_REPLACEMENT:
        big5[code] = 0xFFFD
        rules[code] = 'one of the seven codes mapped to U+FFFD'
    for code, u in BIG5_ADDED.items():
        if code in big5:
            raise GenError(f'BIG5: 0x{code:x} already mapped')
        big5[code] = u
        rules[code] = 'one of the seven codes 0xF9D6 to 0xF9DC'
    t['BIG5'] = Table('BIG5', big5, 13717, 13711, primary_name='Python big5 (0xA140 to 0xF9D5)',
                      second=only(cm('BIG5'), 0xA140, 0xF9FE), second_name='glibc BIG5', rules=rules)

    # EUC_JP: JIS X 0208, half-width kana and JIS X 0212 from glibc, with the
    # forms code page 932 uses for a few symbols, its NEC row 13 and the IBM
    # extensions that neither JIS set holds.
    cp932 = read_cp932()
    eucjp, rules = read_eucjp_jis(cm)
    jis_chars = set(eucjp.values())
    for code in range(0x8740, 0x879D):
        if code not in cp932:
            continue
        row, cell = sjis_to_jis_row(code)
        euc = ((row + 0xA0) << 8) | (cell + 0xA0)
        eucjp[euc] = cp932[code]
        rules[euc] = 'NEC row 13 as code page 932 maps it'
    for code, euc in ibm_user_codes(cp932, jis_chars).items():
        eucjp[euc] = cp932[code]
        rules[euc] = 'IBM extensions outside JIS X 0208/0212 in IBM-code order from 0x8FF3F3'
    second = codec_double('euc_jp', [0x8E] + list(range(0xA1, 0xFF)), range(0xA1, 0xFF))
    second.update(codec_euc_three('euc_jp'))
    t['EUC_JP'] = Table('EUC_JP', eucjp, 13197, 13175, primary_name='glibc EUC-JP',
                        second=second, second_name='Python euc_jp', rules=rules,
                        extra_ul={utf8_code(0xA6): 0x8FA2C3})
    if sum(1 for c in eucjp if c <= 0xFFFF) != 7025:
        raise GenError('EUC_JP: not 7025 two-byte codes')

    # SJIS: code page 932 without its user-defined area. From UTF-8 the JIS X
    # 0208 code wins, else the IBM one; NEC codes only for what has no other.
    sjis = {c: u for c, u in cp932.items() if not 0xF040 <= c <= 0xF9FC}
    for b in range(0xA1, 0xE0):
        sjis[b] = codec_char('cp932', b, 1)

    def sjis_rank(code):
        if 0x8740 <= code <= 0x879C or 0xED40 <= code <= 0xEEFC:
            return 2
        if 0xFA40 <= code <= 0xFC4B:
            return 1
        return 0
    extra = {utf8_code(u): c for u, c in SJIS_EXTRA_UL.items()}
    extra[0xC19C] = 0x815F
    t['SJIS'] = Table('SJIS', sjis, 7787, 7398, primary_name='Python cp932',
                      second={c: u for c, u in cm('WINDOWS-31J').items()
                              if c >= 0xA1 and not 0xF040 <= c <= 0xF9FC},
                      second_name='glibc WINDOWS-31J',
                      winner=lambda codes: min(codes, key=lambda c: (sjis_rank(c), c)),
                      extra_ul=extra)
    if sum(1 for c in sjis if c > 0xFF) != 7724:
        raise GenError('SJIS: not 7724 double-byte codes')

    # EUC_TW: plane 1 twice (two-byte and 0x8EA1 forms), plane 2, plane 14 from Unihan.
    tw = cm('EUC-TW')
    plane1 = only(tw, 0xA1A1, 0xFDCB)
    rules = {}
    # Row 0x27 holds three radicals only in the 1992 edition; the 1986 one,
    # which plane 14 comes from, has none there.
    for code in [c for c in plane1 if c >> 8 == 0xA7]:
        del plane1[code]
        rules[code] = 'row 0x27 (1992 radicals) has no row'
    euctw = dict(plane1)
    for code, u in plane1.items():
        euctw[0x8EA10000 | code] = u
    euctw.update(only(tw, 0x8EA2A1A1, 0x8EA2F2C4))
    for code, u in read_unihan_cns_plane(unihan, 'E').items():
        euctw[0x8EAE8080 | code] = u
        rules[0x8EAE8080 | code] = 'plane 14 from Unihan kCNS1986'
    counts = [sum(1 for c in euctw if lo <= c <= hi) for lo, hi in
              ((0xA1A1, 0xFDCB), (0x8EA1A1A1, 0x8EA1FDCB), (0x8EA2A1A1, 0x8EA2F2C4),
               (0x8EAEA1A1, 0x8EAEE7AA))]
    if counts != [5864, 5864, 7650, 4197]:
        raise GenError(f'EUC_TW: plane counts {counts}, want [5864, 5864, 7650, 4197]')
    second = {}
    for code, u in read_unihan_cns_plane(unihan, '1').items():
        second[0x8080 | code] = u
    for code, u in read_unihan_cns_plane(unihan, '2').items():
        second[0x8EA28080 | code] = u
    # Unihan holds ideographs only: compare those codes alone.
    second_codes = set(second)
    t['EUC_TW'] = Table('EUC_TW', euctw, 23575, 17711, primary_name='glibc EUC-TW',
                        second=second, second_name='Unihan kCNS1986 (ideographs)', rules=rules)
    t['EUC_TW'].compare_only = second_codes

    # JIS X 0213: the 25 pairs come from the table above; glibc writes them as comments.
    e2004 = cm('EUC-JISX0213')
    rules = {}
    for b in range(0x80, 0xA0):
        e2004[b] = b
        rules[b] = '0x80 to 0x9F are U+0080 to U+009F'
    for code, u in ((0xA1B1, 0x203E), (0xA1EF, 0x00A5)):
        e2004[code] = u
        rules[code] = f'0x{code:X} is U+{u:04X} beside the ASCII backslash and tilde'
    notable = {0xA1BD: 0x2014, 0xA2D6: 0xFF5F, 0xA2D7: 0xFF60}
    for code, u in notable.items():
        if e2004.get(code) != u:
            raise GenError(f'EUC_JIS_2004: 0x{code:X} is not U+{u:04X}')
        rules[code] = 'the dash is U+2014, the white parentheses U+FF5F and U+FF60'
    second = codec_euc_three('euc_jis_2004')
    second.update(codec_double('euc_jis_2004', [0x8E] + list(range(0xA1, 0xFF)), range(0xA1, 0xFF)))
    second.update({b: b for b in range(0x80)})
    # Python's decoder also takes JIS X 0212 codes in the rows plane 2 leaves empty.
    second = {c: u for c, u in second.items() if c <= 0xFFFF or c in e2004}
    t['EUC_JIS_2004'] = Table('EUC_JIS_2004', e2004, 11431, 11431,
                              primary_name='glibc EUC-JISX0213', second=second,
                              second_name='Python euc_jis_2004', rules=rules,
                              combined=jis_pairs(True))
    s2004 = cm('SHIFT_JISX0213')
    second = codec_double('shift_jis_2004', [x for x in range(0x81, 0xFD) if not 0xA0 <= x <= 0xDF])
    for b in range(0x100):
        u = codec_char('shift_jis_2004', b, 1)
        if u is not None:
            second[b] = u
    rules = {}
    for code, u in {0x5C: 0xA5, 0x7E: 0x203E, 0x815C: 0x2014, 0x81D4: 0xFF5F, 0x81D5: 0xFF60,
                    0x8150: 0xFFE3, 0x818F: 0xFFE5}.items():
        if s2004.get(code) != u:
            raise GenError(f'SHIFT_JIS_2004: 0x{code:X} is not U+{u:04X}')
        rules[code] = 'as JIS X 0213:2004 maps it'
    # Python's codec gives the fullwidth backslash and tilde the ASCII characters.
    for code in (0x815F, 0x81B0):
        rules[code] = 'the fullwidth forms: U+005C and U+007E stay single ASCII bytes'
    t['SHIFT_JIS_2004'] = Table('SHIFT_JIS_2004', s2004, 11399, 11399,
                                primary_name='glibc SHIFT_JISX0213', second=second,
                                second_name='Python shift_jis_2004', rules=rules,
                                combined=jis_pairs(False))
    errors = []
    for table in t.values():
        try:
            table.build()
        except GenError as e:
            errors.append(str(e))
    if errors:
        raise GenError('\n'.join(errors))
    return t


# ---- output ----

# The headers, one per module, and the tables each holds.
MODULE_TABLES = {
    'utf8_iso8859_conv': ['ISO8859_2', 'ISO8859_3', 'ISO8859_4', 'ISO8859_9', 'ISO8859_10',
                          'ISO8859_13', 'ISO8859_14', 'ISO8859_15', 'ISO8859_16', 'ISO8859_5',
                          'ISO8859_6', 'ISO8859_7', 'ISO8859_8'],
    'utf8_win_conv': ['WIN866', 'WIN874', 'WIN1250', 'WIN1251', 'WIN1252', 'WIN1253', 'WIN1254',
                      'WIN1255', 'WIN1256', 'WIN1257', 'WIN1258'],
    'utf8_cyrillic_conv': ['KOI8R', 'KOI8U'],
    'utf8_eucjp_conv': ['EUC_JP'],
    'utf8_sjis_conv': ['SJIS'],
    'utf8_euc2004_conv': ['EUC_JIS_2004'],
    'utf8_sjis2004_conv': ['SHIFT_JIS_2004'],
    'utf8_euccn_conv': ['EUC_CN'],
    'utf8_gbk_conv': ['GBK'],
    'utf8_gb18030_conv': ['GB18030'],
    'utf8_euckr_conv': ['EUC_KR'],
    'utf8_uhc_conv': ['UHC'],
    'utf8_johab_conv': ['JOHAB'],
    'utf8_euctw_conv': ['EUC_TW'],
    'utf8_big5_conv': ['BIG5'],
}


def write_rows(out, ctype, name, rows):
    out.append(f'static const {ctype} {name}[{len(rows)}] = {{')
    line = []
    for row in rows:
        line.append('{' + ', '.join(f'0x{v:x}' for v in row) + '}')
        if len(line) == 6:
            out.append('    ' + ', '.join(line) + ',')
            line = []
    if line:
        out.append('    ' + ', '.join(line) + ',')
    out.append('};')


def write_text(path, text):
    # Unchanged output keeps its time stamp, so the modules are not rebuilt for nothing.
    if os.path.exists(path):
        with open(path) as f:
            if f.read() == text:
                return
    with open(path, 'w') as f:
        f.write(text)


# The tables written, one pair per encoding (and the _combined pairs of the
# two JIS 2004 encodings), as the conversion modules name them:
#   LUmapBIG5 LUmapEUC_CN LUmapEUC_JIS_2004 LUmapEUC_JIS_2004_combined LUmapEUC_JP LUmapEUC_KR
#   LUmapEUC_TW LUmapGB18030 LUmapGBK LUmapISO8859_2 LUmapISO8859_3 LUmapISO8859_4 LUmapISO8859_5
#   LUmapISO8859_6 LUmapISO8859_7 LUmapISO8859_8 LUmapISO8859_9 LUmapISO8859_10 LUmapISO8859_13
#   LUmapISO8859_14 LUmapISO8859_15 LUmapISO8859_16 LUmapJOHAB LUmapKOI8R LUmapKOI8U
#   LUmapSHIFT_JIS_2004 LUmapSHIFT_JIS_2004_combined LUmapSJIS LUmapUHC LUmapWIN866 LUmapWIN874
#   LUmapWIN1250 LUmapWIN1251 LUmapWIN1252 LUmapWIN1253 LUmapWIN1254 LUmapWIN1255 LUmapWIN1256
#   LUmapWIN1257 LUmapWIN1258
#   ULmapBIG5 ULmapEUC_CN ULmapEUC_JIS_2004 ULmapEUC_JIS_2004_combined ULmapEUC_JP ULmapEUC_KR
#   ULmapEUC_TW ULmapGB18030 ULmapGBK ULmapISO8859_2 ULmapISO8859_3 ULmapISO8859_4 ULmapISO8859_5
#   ULmapISO8859_6 ULmapISO8859_7 ULmapISO8859_8 ULmapISO8859_9 ULmapISO8859_10 ULmapISO8859_13
#   ULmapISO8859_14 ULmapISO8859_15 ULmapISO8859_16 ULmapJOHAB ULmapKOI8R ULmapKOI8U
#   ULmapSHIFT_JIS_2004 ULmapSHIFT_JIS_2004_combined ULmapSJIS ULmapUHC ULmapWIN866 ULmapWIN874
#   ULmapWIN1250 ULmapWIN1251 ULmapWIN1252 ULmapWIN1253 ULmapWIN1254 ULmapWIN1255 ULmapWIN1256
#   ULmapWIN1257 ULmapWIN1258
def write_header(path, module, tables):
    out = [f'/* Mapping tables of {module}, written by gen_utf8_maps.py: do not edit. */',
           '#pragma once', '', '#include "mb/qx_conv.h"', '']
    for table in tables:
        write_rows(out, 'LocalToUtfRow', f'LUmap{table.name}', table.lu_rows)
        write_rows(out, 'UtfToLocalRow', f'ULmap{table.name}', table.ul_rows)
        if table.combined:
            write_rows(out, 'LocalToUtfCombinedRow', f'LUmap{table.name}_combined', table.lu_combined)
            write_rows(out, 'UtfToLocalCombinedRow', f'ULmap{table.name}_combined', table.ul_combined)
    write_text(path, '\n'.join(out) + '\n')


def write_report(path, tables):
    out = ['Rows of the UTF-8 mapping tables that differ from a second source, and the rule',
           'that decided each (the table\'s own source wins unless a rule says otherwise).', '']
    for table in tables.values():
        out.append(f'{table.name}: {len(table.lu_rows)} rows to UTF-8, {len(table.ul_rows)} from UTF-8'
                   + (f', {len(table.combined)} combined' if table.combined else '')
                   + f'; source {table.primary_name}')
        if table.losers:
            out.append(f'  {len(table.losers)} codes lose to another code of their character from UTF-8')
        only_codes = getattr(table, 'compare_only', None)
        if only_codes is not None:
            saved = table.lu
            table.lu = {c: u for c, u in saved.items() if c in only_codes}
            diffs = table.differences()
            table.lu = saved
        else:
            diffs = table.differences()
        if table.second_name:
            out.append(f'  compared with {table.second_name}: {len(diffs)} rows differ')
        else:
            out.append('  no second source')
        out.extend(diffs)
    with open(path, 'w') as f:
        f.write('\n'.join(out) + '\n')


# ---- the IBM extension table of the EUC_JP - SJIS module ----

def build_ibmkanji(charmaps):
    """Rows (NEC code, IBM code, EUC_JP code) for the IBM extensions 0xFA40 to
    0xFC4B of SJIS, sorted by IBM code; the NEC code is the NEC-selected code
    of the same character, else its NEC row-13 code."""
    cm = lambda name: read_charmap(charmaps, name)
    cp932 = read_cp932()
    w31j = cm('WINDOWS-31J')
    eucjp, _ = read_eucjp_jis(cm)
    jis_chars = set(eucjp.values())
    user = ibm_user_codes(cp932, jis_chars)
    x0212 = {}
    x0208 = {}
    for code, u in sorted(eucjp.items()):
        if code >= 0x8F0000:
            x0212.setdefault(u, code)
        elif code > 0xFF and code >> 8 != 0x8E:
            x0208.setdefault(u, code)

    def first_code(lo, hi):
        codes = {}
        for code in range(lo, hi + 1):
            if code in cp932:
                codes.setdefault(cp932[code], code)
        return codes
    nec_selected = first_code(0xED40, 0xEEFC)
    nec_row13 = first_code(0x8740, 0x879C)

    rows = []
    counts = {'nec_selected': 0, 'row13': 0, 'x0212': 0, 'x0208': 0, 'user': 0}
    for ibm in range(0xFA40, 0xFC4C):
        u = cp932.get(ibm)
        if u is None:
            continue
        # The glibc charmap lists an IBM code only where it holds no other code
        # of the character; where it does list it, it must agree.
        if ibm in w31j and w31j[ibm] != u:
            raise GenError(f'ibmkanji: WINDOWS-31J 0x{ibm:X} is U+{w31j[ibm]:04X}, cp932 U+{u:04X}')
        if u in nec_selected:
            nec = nec_selected[u]
            counts['nec_selected'] += 1
        elif u in nec_row13:
            nec = nec_row13[u]
            counts['row13'] += 1
        else:
            raise GenError(f'ibmkanji: 0x{ibm:X} has no NEC code')
        if ibm in user:
            euc = user[ibm]
            counts['user'] += 1
        elif u in x0212:
            euc = x0212[u]
            counts['x0212'] += 1
        elif u in x0208:
            euc = x0208[u]
            counts['x0208'] += 1
        else:
            raise GenError(f'ibmkanji: 0x{ibm:X} has no EUC_JP code')
        if nec in w31j and w31j[nec] != u:
            raise GenError(f'ibmkanji: WINDOWS-31J 0x{nec:X} is U+{w31j[nec]:04X}, cp932 0x{ibm:X} U+{u:04X}')
        rows.append((nec, ibm, euc))
    want = {'nec_selected': 374, 'row13': 14, 'x0212': 280, 'x0208': 2, 'user': 106}
    if len(rows) != 388 or counts != want:
        raise GenError(f'ibmkanji: {len(rows)} rows, {counts}; want 388 rows, {want}')
    ibms = [r[1] for r in rows]
    per_lead = {lead: sum(1 for c in ibms if c >> 8 == lead) for lead in (0xFA, 0xFB, 0xFC)}
    if ibms != sorted(ibms) or per_lead != {0xFA: 188, 0xFB: 188, 0xFC: 12}:
        raise GenError(f'ibmkanji: IBM codes not sorted or not all of them ({per_lead})')
    return rows


def write_ibmkanji(path, rows):
    out = ['/* The IBM extension table of eucjp_sjis_conv, written by gen_utf8_maps.py: do not edit. */',
           '#pragma once', '', '#include "corvex.h"', '',
           '/* NEC code, IBM code, EUC_JP code (0x8F and two bytes, or two bytes). */',
           'struct IbmKanjiRow {', '    uint16 nec;', '    uint16 sjis;', '    int32 euc;', '};', '',
           '/* Sorted by IBM code; the last row stops a scan. */']
    write_rows(out, 'IbmKanjiRow', 'ibmkanji', rows + [(0xFFFF, 0xFFFF, 0xFFFF)])
    write_text(path, '\n'.join(out) + '\n')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--charmaps', default='/usr/share/i18n/charmaps')
    ap.add_argument('--unihan', default='/usr/share/unicode')
    ap.add_argument('--outdir', required=True)
    args = ap.parse_args()
    try:
        tables = build_tables(args.charmaps, args.unihan)
        ibmkanji = build_ibmkanji(args.charmaps)
    except (GenError, OSError) as e:
        print(f'gen_utf8_maps: {e}', file=sys.stderr)
        return 1
    os.makedirs(args.outdir, exist_ok=True)
    for module, names in MODULE_TABLES.items():
        write_header(os.path.join(args.outdir, f'{module}_maps.h'), module, [tables[n] for n in names])
    write_ibmkanji(os.path.join(args.outdir, 'eucjp_sjis_conv_maps.h'), ibmkanji)
    write_report(os.path.join(args.outdir, 'utf8_maps_report.txt'), tables)
    return 0


if __name__ == '__main__':
    sys.exit(main())
