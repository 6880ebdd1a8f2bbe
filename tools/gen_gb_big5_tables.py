#!/usr/bin/python3
"""Generates text/gb_big5_tables.cpp, the two GB2312/Big5 lookup tables.

Sources, all public data from Debian 12 packages:
  - glibc iconv: "GB2312" for what each code of the GB2312 grid is, "BIG5" (the code
    page 950 repertoire: Big5 with the euro sign and F9D6..F9FE) for the Big5 grid;
  - OpenCC's character dictionaries (packages libopencc1.1, libopencc-data and opencc;
    opencc_dict turns the binary dictionaries into text): STCharacters, TSCharacters,
    TWVariants, TWVariantsRev, HKVariantsRev;
  - Unicode's data (package unicode-data, /usr/share/unicode): the Unihan variants
    (kTraditionalVariant, kSemanticVariant, kSpecializedSemanticVariant, kZVariant), the
    Unihan Mandarin readings (kMandarin), EquivalentUnifiedIdeograph.txt for the
    characters that stand for radicals, and Python's unicodedata for decompositions
    and names.

Positions that an encoding leaves unassigned, the ideographic spaces, and Big5's
user-defined area C6A1..C8FE (private use under code page 950, so kana and Cyrillic
have no Big5 counterpart) hold 0x2020, the mark of a character without counterpart.

GB2312 to Big5 converts text for display, so it takes the closest form Big5 shows, the
first of these that Big5 holds:
  1. the traditional form (STCharacters) or its Taiwan form (TWVariants), else the
     character itself;
  2. another traditional form: a hand entry (TRADITIONAL_FORMS), Unihan's
     kTraditionalVariant, a Big5 character that TSCharacters simplifies to it, or the
     form TSCharacters gives when it counts the character as traditional;
  3. a Unihan semantic variant of it or of its traditional forms that shares a Mandarin
     reading with it, except for characters that stand for a radical (the radical and
     the whole character look different);
  4. the same sign as the other encoding writes it (SIGN_VARIANTS), the plain form of a
     compatibility character, the light line of a box-drawing character of any weight,
     the digit or ideograph of an enclosed or punctuated number, a pinyin letter without
     its tone mark (u with diaeresis and e with circumflex are letters of their own that
     Big5 lacks, so they stay blank).
Big5 to GB2312 converts the user's own text for sending, so it replaces nothing by a
look-alike: it takes the simplified form (TSCharacters, after TWVariantsRev and
HKVariantsRev have turned a regional form into the standard one), else the character
itself, else the plain character that a small, vertical, full-width or other
compatibility form stands for. Enclosed signs, box-drawing lines of other weights and
look-alike signs stay blank.

The counts these rules give (1,248 and 7,647 entries without counterpart) are checked:
the tool fails if other versions of the data give others.

Run with /usr/bin/python3 from the repository root:
    tools/gen_gb_big5_tables.py [--opencc-dir /usr/share/opencc]
        [--unicode-dir /usr/share/unicode] [--output text/gb_big5_tables.cpp]
The build does not run this: its output is committed.
"""

import argparse
import bz2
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

EXPECTED_WITHOUT_COUNTERPART = {'GbToBig5Table': 1248, 'Big5ToGbTable': 7647}

# Traditional forms that neither OpenCC nor Unihan gives.
TRADITIONAL_FORMS = {
    '\u53c1': ['\u53c3'],   # the financial numeral three
}

# Punctuation and symbols that the character dictionaries do not cover: the form each
# encoding uses for the same sign, or the sign it looks like. GB2312 to Big5 only.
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
    '\u2211': ['\u03a3'],                       # n-ary sum and product: the Greek capitals
    '\u220f': ['\u03a0'],
    '\u3005': ['\u3003'],                       # iteration mark: the ditto mark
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
        sys.exit('missing %s: install the Debian packages libopencc1.1, libopencc-data and opencc'
                 % source)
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


def reverse(table):
    result = {}
    for key, values in table.items():
        for value in values:
            result.setdefault(value, []).append(key)
    return result


def unicode_file(unicode_dir, name):
    path = os.path.join(unicode_dir, name)
    if not os.path.exists(path):
        sys.exit('missing %s: install the Debian package unicode-data' % path)
    return path


def load_unihan(unicode_dir, name, fields):
    """{character: {field: value}} for the FIELDS of Unihan file NAME."""
    table = {}
    with bz2.open(unicode_file(unicode_dir, name + '.txt.bz2'), 'rt', encoding='utf-8') as f:
        for line in f:
            if line.startswith('#') or not line.strip():
                continue
            code, field, value = line.rstrip('\n').split('\t')
            if field in fields:
                table.setdefault(chr(int(code[2:], 16)), {})[field] = value
    return table


def unihan_characters(value):
    """The characters of a Unihan variant value: "U+4E09<kLau U+53C4" gives both."""
    return [chr(int(item.split('<')[0][2:], 16)) for item in value.split()]


def load_radical_characters(unicode_dir):
    """The unified ideographs that stand for a radical."""
    result = set()
    with open(unicode_file(unicode_dir, 'EquivalentUnifiedIdeograph.txt'), encoding='utf-8') as f:
        for line in f:
            line = line.split('#')[0].strip()
            if line:
                result.add(chr(int(line.split(';')[1].strip(), 16)))
    return result


class Variants:
    """Unihan's traditional and semantic variants, limited as the module text says."""

    SEMANTIC_FIELDS = ('kSemanticVariant', 'kSpecializedSemanticVariant', 'kZVariant')

    def __init__(self, unicode_dir):
        self._variants = load_unihan(unicode_dir, 'Unihan_Variants',
                                     ('kTraditionalVariant',) + self.SEMANTIC_FIELDS)
        self._readings = {char: set(fields['kMandarin'].split()) for char, fields in
                          load_unihan(unicode_dir, 'Unihan_Readings', ('kMandarin',)).items()}
        self._radicals = load_radical_characters(unicode_dir)

    def _field(self, char, field):
        value = self._variants.get(char, {}).get(field)
        return unihan_characters(value) if value else []

    def traditional(self, char):
        return self._field(char, 'kTraditionalVariant')

    def semantic(self, char, sources):
        """Semantic variants of the SOURCES that share a reading with CHAR."""
        if char in self._radicals:
            return []
        readings = self._readings.get(char, set())
        return [variant for source in sources for field in self.SEMANTIC_FIELDS
                for variant in self._field(source, field)
                if readings & self._readings.get(variant, set())]


def unique(items):
    seen = []
    for item in items:
        if item not in seen:
            seen.append(item)
    return seen


def with_full_width(char):
    """CHAR, and its full-width form when it is printable ASCII: the grids hold that."""
    if 0x21 <= ord(char) <= 0x7E:
        return [char, chr(ord(char) + 0xFEE0)]
    return [char]


COMPATIBILITY_TAGS = ('<compat>', '<small>', '<vertical>', '<wide>', '<narrow>')


def plain_forms(char, tags=None):
    """The one character a compatibility character stands for, limited to decompositions
    that are canonical or of the given TAGS when TAGS are given."""
    decomposition = unicodedata.decomposition(char)
    if not decomposition:
        return []
    tag = decomposition.split(' ')[0] if decomposition.startswith('<') else None
    if tags is not None and tag is not None and tag not in tags:
        return []
    folded = unicodedata.normalize('NFKC', char)
    if len(folded) != 1 or folded == char:
        return []
    return with_full_width(folded)


BOX_ARMS = {'UP': {'UP'}, 'DOWN': {'DOWN'}, 'LEFT': {'LEFT'}, 'RIGHT': {'RIGHT'},
            'VERTICAL': {'UP', 'DOWN'}, 'HORIZONTAL': {'LEFT', 'RIGHT'}}
LIGHT_BOX_NAMES = ['HORIZONTAL', 'VERTICAL', 'DOWN AND RIGHT', 'DOWN AND LEFT', 'UP AND RIGHT',
                   'UP AND LEFT', 'VERTICAL AND RIGHT', 'VERTICAL AND LEFT',
                   'DOWN AND HORIZONTAL', 'UP AND HORIZONTAL', 'VERTICAL AND HORIZONTAL']


def box_arms(words):
    arms = set()
    for word in words:
        arms |= BOX_ARMS.get(word, set())
    return frozenset(arms)


LIGHT_BOX = {box_arms(name.split(' ')): unicodedata.lookup('BOX DRAWINGS LIGHT ' + name)
             for name in LIGHT_BOX_NAMES}


def light_box_form(char):
    """The light line with the same arms as a heavy, double, dashed, rounded or mixed
    box-drawing character."""
    try:
        name = unicodedata.name(char)
    except ValueError:
        return []
    prefix = 'BOX DRAWINGS '
    if not name.startswith(prefix):
        return []
    light = LIGHT_BOX.get(box_arms(name[len(prefix):].split(' ')))
    return [light] if light and light != char else []


def enclosed_number(char):
    """The digit or ideograph of an enclosed or punctuated number such as "(1)" or "1."."""
    folded = unicodedata.normalize('NFKC', char)
    core = [c for c in folded if unicodedata.category(c)[0] in 'LN']
    if len(folded) < 2 or len(core) != 1:
        return []
    return with_full_width(core[0])


TONE_MARKS = '\u0300\u0301\u0304\u030c'   # grave, acute, macron, caron


def toneless_letter(char):
    if not unicodedata.category(char).startswith('L'):
        return []
    bare = unicodedata.normalize(
        'NFC', ''.join(c for c in unicodedata.normalize('NFD', char) if c not in TONE_MARKS))
    if len(bare) != 1 or bare == char:
        return []
    return with_full_width(bare)


def fold_forms(char):
    """Signs, compatibility, line, number and letter variants of a character, to try last."""
    return (SIGN_VARIANTS.get(char, []) + plain_forms(char) + light_box_form(char) +
            enclosed_number(char) + toneless_letter(char))


def gb_candidates(char, dicts, variants):
    """Big5 forms of a simplified character, best first."""
    st, ts, ts_rev, tw = dicts['STCharacters'], dicts['TSCharacters'], dicts['TSRev'], \
        dicts['TWVariants']
    forms = []
    for traditional in st.get(char, [char]):
        forms.extend(tw.get(traditional, []))
        forms.append(traditional)
    forms.append(char)
    for form in list(forms):
        forms.extend(tw.get(form, []))
    others = (TRADITIONAL_FORMS.get(char, []) + variants.traditional(char) +
              ts_rev.get(char, []) + ts.get(char, []))
    for other in others:
        forms.append(other)
        forms.extend(tw.get(other, []))
    forms.extend(variants.semantic(char, unique(forms)))
    forms.extend(fold_forms(char))
    return unique(forms)


def big5_candidates(char, dicts):
    """GB2312 forms of a traditional character, best first."""
    ts = dicts['TSCharacters']
    forms = list(ts.get(char, []))
    for variant in dicts['TWVariantsRev'].get(char, []) + dicts['HKVariantsRev'].get(char, []):
        forms.extend(ts.get(variant, [variant]))
    forms.append(char)
    forms.extend(plain_forms(char, COMPATIBILITY_TAGS))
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
    parser.add_argument('--unicode-dir', default='/usr/share/unicode')
    parser.add_argument('--output', default=os.path.join(root, 'text', 'gb_big5_tables.cpp'))
    args = parser.parse_args()

    iconv = Iconv()
    with tempfile.TemporaryDirectory() as workdir:
        dicts = {name: load_dictionary(args.opencc_dir, name, workdir)
                 for name in ('STCharacters', 'TSCharacters', 'TWVariants', 'TWVariantsRev',
                              'HKVariantsRev')}
    dicts['TSRev'] = reverse(dicts['TSCharacters'])
    variants = Variants(args.unicode_dir)

    tables = {
        'GbToBig5Table': build_table(GB_SIZE, gb_code, 'GB2312', 'BIG5',
                                     lambda c: gb_candidates(c, dicts, variants), is_big5_code,
                                     iconv),
        'Big5ToGbTable': build_table(BIG5_SIZE, big5_code, 'BIG5', 'GB2312',
                                     lambda c: big5_candidates(c, dicts), is_gb_code, iconv),
    }
    for name, table in tables.items():
        empty = table.count(NO_COUNTERPART)
        print('%s: %d entries, %d without counterpart' % (name, len(table), empty))
        if empty != EXPECTED_WITHOUT_COUNTERPART[name]:
            sys.exit('%s: expected %d entries without counterpart; the data differ from '
                     'Debian 12\'s' % (name, EXPECTED_WITHOUT_COUNTERPART[name]))

    text = '\n'.join([
        '// Generated by tools/gen_gb_big5_tables.py from glibc iconv, OpenCC\'s character',
        '// dictionaries and Unicode\'s Unihan data; do not edit by hand.',
        '#include "text/gb_big5.h"',
        '',
        'namespace rilo {',
        '',
        format_table('GbToBig5Table', 'kGbToBig5TableSize', tables['GbToBig5Table']),
        '',
        format_table('Big5ToGbTable', 'kBig5ToGbTableSize', tables['Big5ToGbTable']),
        '',
        '} // namespace rilo',
        '',
    ])
    with open(args.output, 'w', encoding='ascii') as f:
        f.write(text)


if __name__ == '__main__':
    main()
