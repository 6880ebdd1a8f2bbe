#!/usr/bin/python3
"""Generates text/gb_big5_tables.cpp, the two GB2312/Big5 lookup tables.

Sources, all public data on Debian 12:
  - glibc iconv ("GB2312", "BIG5") for what each code of the two grids is;
  - OpenCC's character dictionaries (packages libopencc1.1 and opencc; the binary
    dictionaries are turned into text with opencc_dict) for the simplified and
    traditional pairs and the Taiwan variants.

Each GB2312 character maps to the Big5 code of its traditional form where it has one
that Big5 holds, else to the Big5 code of the same character, else of a variant form.
Each Big5 character maps to the GB2312 code of its simplified form likewise. 0x2020
marks positions without a counterpart, the unassigned ones and the ideographic spaces.

Run with /usr/bin/python3 from the repository root:
    tools/gen_gb_big5_tables.py [--opencc-dir /usr/share/opencc] [--output text/gb_big5_tables.cpp]
The build does not run this: its output is committed.
"""

import argparse
import ctypes
import ctypes.util
import os
import subprocess
import sys
import tempfile
import unicodedata

NO_COUNTERPART = 0x2020
IDEOGRAPHIC_SPACE = 0x3000

GB_SIZE = 87 * 94
BIG5_SIZE = 94 * 157

# Punctuation and symbols that the character dictionaries do not cover: the form each
# encoding uses for the same sign. Tried after the character itself.
SIGN_VARIANTS = {
    '\u00b7': ['\u2027', '\u2022', '\u30fb'],   # middle dot
    '\u2027': ['\u00b7', '\u30fb'],
    '\u30fb': ['\u2027', '\u00b7'],
    '\u2022': ['\u00b7', '\u2027'],
    '\u2014': ['\u2015', '\u2500', '\u2013'],   # dashes
    '\u2015': ['\u2014', '\u2500'],
    '\u2013': ['\u2014', '\u2015'],
    '\u2500': ['\u2015', '\u2014'],
    '\u2016': ['\u2225', '\u2223'],             # double vertical line
    '\u2225': ['\u2016'],
    '\u2223': ['\uff5c', '\u2016'],
    '\uff5c': ['\u2223'],
    '\u301c': ['\uff5e', '\u223c'],             # wave dash
    '\uff5e': ['\u301c', '\u223c'],
    '\u223c': ['\uff5e', '\u301c'],
    '\u00a8': ['\uffe3'],
    '\u02c9': ['\uffe3', '\u203e'],             # macron
    '\uffe3': ['\u02c9', '\u203e'],
    '\u203e': ['\uffe3', '\u02c9'],
    '\u2026': ['\u22ef'],                       # ellipsis
    '\u22ef': ['\u2026'],
    '\u2236': ['\uff1a'],                       # ratio
    '\u00a4': ['\u2609'],
    '\uffe0': ['\u00a2'],
    '\uffe1': ['\u00a3'],
    '\u00a2': ['\uffe0'],
    '\u00a3': ['\uffe1'],
    '\uffe5': ['\u00a5'],
    '\u00a5': ['\uffe5'],
    '\u00af': ['\uffe3'],
    '\u2264': ['\u2266'],                       # less / greater or equal
    '\u2265': ['\u2267'],
    '\u2266': ['\u2264'],
    '\u2267': ['\u2265'],
    '\u2248': ['\u2252'],                       # approximately equal
    '\u2252': ['\u2248'],
    '\u2025': ['\u2026'],
    '\u2215': ['\uff0f'],
    '\u301d': ['\u201c'],                       # quotation marks
    '\u301e': ['\u201d'],
    '\u201c': ['\u301d'],
    '\u201d': ['\u301e'],
    '\uff02': ['\u201d', '\u301e'],
    '\uff07': ['\u2019'],
    '\uff40': ['\u2035', '\u2018'],
    '\u2035': ['\u2018'],
    '\uff3b': ['\u3014', '\ufe5d'],            # brackets
    '\uff3d': ['\u3015', '\ufe5e'],
    '\u3016': ['\u3010'],
    '\u3017': ['\u3011'],
}


class Iconv:
    """Converts one character at a time through glibc iconv."""

    def __init__(self):
        libc = ctypes.CDLL(ctypes.util.find_library('c'), use_errno=True)
        self._open = libc.iconv_open
        self._open.restype = ctypes.c_void_p
        self._open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self._iconv = libc.iconv
        self._iconv.restype = ctypes.c_size_t
        self._iconv.argtypes = [ctypes.c_void_p,
                                ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                                ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
        self._close = libc.iconv_close
        self._close.argtypes = [ctypes.c_void_p]
        self._descriptors = {}

    def _descriptor(self, to, frm):
        key = (to, frm)
        if key not in self._descriptors:
            cd = self._open(to.encode(), frm.encode())
            if cd in (None, ctypes.c_void_p(-1).value):
                sys.exit('iconv cannot convert from %s to %s' % (frm, to))
            self._descriptors[key] = cd
        return self._descriptors[key]

    def convert(self, data, to, frm):
        """The converted bytes, or None when iconv refuses any part of them."""
        cd = self._descriptor(to, frm)
        self._iconv(cd, None, None, None, None)
        inbuf = ctypes.create_string_buffer(data, len(data))
        outbuf = ctypes.create_string_buffer(64)
        inptr = ctypes.c_char_p(ctypes.addressof(inbuf))
        outptr = ctypes.c_char_p(ctypes.addressof(outbuf))
        inleft = ctypes.c_size_t(len(data))
        outleft = ctypes.c_size_t(len(outbuf))
        rc = self._iconv(cd, ctypes.byref(inptr), ctypes.byref(inleft),
                         ctypes.byref(outptr), ctypes.byref(outleft))
        if rc == ctypes.c_size_t(-1).value or inleft.value != 0:
            return None
        # Flush any shift state; the two encodings have none, but be exact.
        if self._iconv(cd, None, None, ctypes.byref(outptr), ctypes.byref(outleft)) == \
                ctypes.c_size_t(-1).value:
            return None
        return outbuf.raw[:len(outbuf) - outleft.value]

    def decode(self, data, encoding):
        out = self.convert(data, 'UTF-32LE', encoding)
        if out is None or len(out) != 4:
            return None
        return out.decode('utf-32-le')

    def encode(self, char, encoding):
        return self.convert(char.encode('utf-32-le'), encoding, 'UTF-32LE')


def load_dictionary(opencc_dir, name, workdir):
    """OpenCC dictionary NAME as {character: [candidates]}, single characters only."""
    source = os.path.join(opencc_dir, name + '.ocd2')
    if not os.path.exists(source):
        sys.exit('missing %s: install the Debian packages libopencc1.1 and opencc' % source)
    target = os.path.join(workdir, name + '.txt')
    subprocess.run(['opencc_dict', '-i', source, '-o', target, '-f', 'ocd2', '-t', 'text'],
                   check=True)
    table = {}
    with open(target, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line or '\t' not in line:
                continue
            key, values = line.split('\t', 1)
            if len(key) != 1:
                continue
            table[key] = [v for v in values.split(' ') if len(v) == 1]
    return table


def unique(items):
    seen = []
    for item in items:
        if item not in seen:
            seen.append(item)
    return seen


def light_box_form(char):
    """The light line form of a heavy, double, dashed or rounded box-drawing character."""
    try:
        name = unicodedata.name(char)
    except ValueError:
        return None
    prefix = 'BOX DRAWINGS '
    if not name.startswith(prefix):
        return None
    words = [w for w in name[len(prefix):].split(' ')
             if w not in ('LIGHT', 'HEAVY', 'DOUBLE', 'SINGLE', 'DASH', 'TRIPLE', 'QUADRUPLE', 'ARC')]
    try:
        light = unicodedata.lookup(prefix + 'LIGHT ' + ' '.join(words))
    except KeyError:
        return None
    return light if light != char else None


def fold_forms(char):
    """Compatibility, sign and line variants of a character, to try last."""
    forms = list(SIGN_VARIANTS.get(char, []))
    folded = unicodedata.normalize('NFKC', char)
    if len(folded) == 1 and folded != char:
        forms.append(folded)
        if 0x21 <= ord(folded) <= 0x7E:
            # Small and vertical punctuation fold to ASCII; the grids hold its full-width form.
            forms.append(chr(ord(folded) + 0xFEE0))
    light = light_box_form(char)
    if light:
        forms.append(light)
    return forms


def gb_candidates(char, st, tw):
    """Big5 forms of a simplified character, best first."""
    forms = []
    for traditional in st.get(char, [char]):
        forms.extend(tw.get(traditional, []))
        forms.append(traditional)
    forms.append(char)
    for form in list(forms):
        forms.extend(tw.get(form, []))
    forms.extend(fold_forms(char))
    return unique(forms)


def big5_candidates(char, ts, tw_rev, hk_rev):
    """GB2312 forms of a traditional character, best first."""
    forms = list(ts.get(char, []))
    for variant in tw_rev.get(char, []) + hk_rev.get(char, []):
        forms.extend(ts.get(variant, [variant]))
    forms.append(char)
    forms.extend(fold_forms(char))
    for form in list(forms):
        forms.extend(ts.get(form, []))
    return unique(forms)


def gb_code(index):
    return bytes([0xA1 + index // 94, 0xA1 + index % 94])


def big5_code(index):
    lead = 0xA1 + index // 157
    column = index % 157
    trail = 0x40 + column if column < 63 else 0xA1 + column - 63
    return bytes([lead, trail])


def is_big5_code(data):
    return (data is not None and len(data) == 2 and 0xA1 <= data[0] <= 0xF9 and
            (0x40 <= data[1] <= 0x7E or 0xA1 <= data[1] <= 0xFE))


def is_gb_code(data):
    return (data is not None and len(data) == 2 and 0xA1 <= data[0] <= 0xF7 and
            0xA1 <= data[1] <= 0xFE)


def build_table(size, code_of, source_encoding, target_encoding, candidates, valid, iconv):
    table = []
    for index in range(size):
        char = iconv.decode(code_of(index), source_encoding)
        entry = NO_COUNTERPART
        if char is not None and ord(char) != IDEOGRAPHIC_SPACE:
            for form in candidates(char):
                if ord(form) == IDEOGRAPHIC_SPACE:
                    continue
                encoded = iconv.encode(form, target_encoding)
                if valid(encoded):
                    entry = encoded[0] << 8 | encoded[1]
                    break
        table.append(entry)
    return table


def format_table(name, size_name, table):
    lines = ['const uint16_t %s[%s] = {' % (name, size_name)]
    for start in range(0, len(table), 12):
        row = ', '.join('0x%04X' % value for value in table[start:start + 12])
        lines.append('    ' + row + ',')
    lines.append('};')
    return '\n'.join(lines)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--opencc-dir', default='/usr/share/opencc')
    parser.add_argument('--output', default=os.path.join(root, 'text', 'gb_big5_tables.cpp'))
    args = parser.parse_args()

    iconv = Iconv()
    with tempfile.TemporaryDirectory() as workdir:
        st = load_dictionary(args.opencc_dir, 'STCharacters', workdir)
        ts = load_dictionary(args.opencc_dir, 'TSCharacters', workdir)
        tw = load_dictionary(args.opencc_dir, 'TWVariants', workdir)
        tw_rev = load_dictionary(args.opencc_dir, 'TWVariantsRev', workdir)
        hk_rev = load_dictionary(args.opencc_dir, 'HKVariantsRev', workdir)

    gb_to_big5 = build_table(GB_SIZE, gb_code, 'GB2312', 'BIG5',
                             lambda c: gb_candidates(c, st, tw), is_big5_code, iconv)
    big5_to_gb = build_table(BIG5_SIZE, big5_code, 'BIG5', 'GB2312',
                             lambda c: big5_candidates(c, ts, tw_rev, hk_rev), is_gb_code, iconv)

    text = '\n'.join([
        '// Generated by tools/gen_gb_big5_tables.py from glibc iconv and OpenCC\'s character',
        '// dictionaries; do not edit by hand.',
        '#include "text/gb_big5.h"',
        '',
        'namespace rilo {',
        '',
        format_table('GbToBig5Table', 'kGbToBig5TableSize', gb_to_big5),
        '',
        format_table('Big5ToGbTable', 'kBig5ToGbTableSize', big5_to_gb),
        '',
        '} // namespace rilo',
        '',
    ])
    with open(args.output, 'w', encoding='ascii') as f:
        f.write(text)

    for name, table in (('GbToBig5Table', gb_to_big5), ('Big5ToGbTable', big5_to_gb)):
        empty = sum(1 for v in table if v == NO_COUNTERPART)
        print('%s: %d entries, %d without counterpart' % (name, len(table), empty))


if __name__ == '__main__':
    main()
