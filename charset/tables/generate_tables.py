#!/usr/bin/env python3
"""Writes the mapping tables of the table-driven converters.

Run once from the repository root:

    python3 charset/tables/generate_tables.py

and commit the files it writes into charset/tables/. The build uses only the
committed files, never the machine's conversion modules. With
--compare-python it writes nothing and lists where python3's codecs, an
independent source, disagree with the tables.

Sources: the C library's iconv(3) (called through ctypes) for every table
except Mac OS Roman, which is written below as Apple publishes it. Forward
tables come from decoding every code of the set; reverse tables come from the
encoder's own choice for every BMP value, so that where several codes decode
to one Unicode value the code the encoder prefers is the one kept.

Filters, each matching what the converters do with the table:
  - single-byte tables: bytes from the table's first byte up; reverse pairs
    only for values from U+0080 up (lower values pass through).
  - Shift-JIS (from CP932) and EUC-JP (from EUC-JP-MS): ASCII included; the
    user-defined areas are left out, as the converters map them to the
    Private Use Area by rule (checked here against the C library).
  - CP949, CP936, CP950: codes from 0x80 up; CP950 keeps leads A1-C6 and
    C9-F9 and leaves out single 0x80 and the user-defined C6A1-C6FE.
  - Reverse pairs only for codes that are in the forward table, and never a
    non-ASCII value onto an ASCII byte (the encoder's one-way fallbacks such
    as U+00A5 onto 0x5C would turn a yen sign into the path separator).

The script stops with an error when a count differs from the expected one.
"""

import ctypes
import ctypes.util
import os
import struct
import sys

OUT_DIR = os.path.dirname(os.path.abspath(__file__))
GENERATOR = "charset/tables/generate_tables.py"


# --- iconv through ctypes -----------------------------------------------------

_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
_libc.iconv_open.restype = ctypes.c_void_p
_libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_libc.iconv.restype = ctypes.c_size_t
_libc.iconv.argtypes = [
    ctypes.c_void_p,
    ctypes.POINTER(ctypes.c_char_p),
    ctypes.POINTER(ctypes.c_size_t),
    ctypes.POINTER(ctypes.c_char_p),
    ctypes.POINTER(ctypes.c_size_t),
]
_libc.iconv_close.argtypes = [ctypes.c_void_p]
_libc.gnu_get_libc_version.restype = ctypes.c_char_p
_ICONV_ERROR = ctypes.c_size_t(-1).value
_OUT_SIZE = 64


class Iconv:
    """One conversion descriptor; each call converts one complete input."""

    def __init__(self, to_code, from_code):
        self.cd = _libc.iconv_open(to_code.encode(), from_code.encode())
        if self.cd is None or self.cd == _ICONV_ERROR:
            sys.exit("iconv cannot convert from %s to %s" % (from_code, to_code))
        self.out = ctypes.create_string_buffer(_OUT_SIZE)

    def convert(self, data):
        """The whole of `data` converted, or None on any error."""
        _libc.iconv(self.cd, None, None, None, None)
        in_ptr = ctypes.c_char_p(data)
        in_left = ctypes.c_size_t(len(data))
        out_ptr = ctypes.cast(self.out, ctypes.c_char_p)
        out_left = ctypes.c_size_t(_OUT_SIZE)
        if _libc.iconv(self.cd, ctypes.byref(in_ptr), ctypes.byref(in_left),
                       ctypes.byref(out_ptr), ctypes.byref(out_left)) == _ICONV_ERROR:
            return None
        if in_left.value != 0:
            return None
        if _libc.iconv(self.cd, None, None, ctypes.byref(out_ptr),
                       ctypes.byref(out_left)) == _ICONV_ERROR:
            return None
        return self.out.raw[:_OUT_SIZE - out_left.value]


class Codec:
    """Decodes byte strings to one Unicode value and encodes values to bytes."""

    def __init__(self, name):
        self.decoder = Iconv("UTF-32LE", name)
        self.encoder = Iconv(name, "UTF-32LE")

    def decode(self, data):
        """The single BMP value `data` decodes to, or None."""
        out = self.decoder.convert(data)
        if out is None or len(out) != 4:
            return None
        value = struct.unpack("<I", out)[0]
        return value if value <= 0xFFFF else None

    def encode(self, value):
        return self.encoder.convert(struct.pack("<I", value))


def bmp_values():
    """Every BMP scalar value (surrogates cannot be encoded)."""
    return (u for u in range(0x10000) if not 0xD800 <= u <= 0xDFFF)


# --- Single-byte tables ---------------------------------------------------------

# Apple's published Mac OS Roman, bytes 0x80-0xFF (0xDB is the euro sign,
# 0xC6 the increment sign, 0xF0 the Apple logo in the Private Use Area).
MAC_OS_ROMAN = [
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  # 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  # 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  # 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  # 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  # A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  # A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  # B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  # B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  # C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  # C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  # D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  # D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  # E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  # E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  # F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  # F8
]

# (array name stem, iconv name or None for Mac OS Roman, first byte,
#  expected reverse pairs), in table index order.
SIMPLE_TABLES = [
    ("Ibm437", "IBM437", 128, 128),
    ("MacOsRoman", None, 128, 128),
    ("Iso8859_15", "ISO-8859-15", 160, 96),
    ("Iso8859_5", "ISO-8859-5", 160, 96),
    ("Koi8R", "KOI8-R", 128, 128),
    ("Cp1251", "CP1251", 128, 127),
    ("Cp1252", "CP1252", 128, 123),
    ("Ibm850", "IBM850", 128, 128),
    ("Ibm858", "IBM858", 128, 128),
    ("Cp1253", "CP1253", 128, 111),
    ("Iso8859_7", "ISO-8859-7", 160, 93),
    ("Cp737", "CP737", 128, 128),
    ("Cp1250", "CP1250", 128, 123),
    ("Ibm852", "IBM852", 128, 128),
    ("Iso8859_2", "ISO-8859-2", 160, 96),
]

UNDEFINED = 0xFFFD


def simple_table(iconv_name, first_byte):
    """(toUcs list for first_byte..255, reverse dict value -> byte)."""
    if iconv_name is None:
        to_ucs = list(MAC_OS_ROMAN)
        reverse = {}
        for offset, value in enumerate(to_ucs):
            reverse.setdefault(value, 0x80 + offset)
        return to_ucs, reverse
    codec = Codec(iconv_name)
    to_ucs = []
    for byte in range(first_byte, 256):
        value = codec.decode(bytes([byte]))
        to_ucs.append(UNDEFINED if value is None or value == UNDEFINED else value)
    reverse = {}
    for value in bmp_values():
        if value < 0x80:
            continue
        out = codec.encode(value)
        if out is not None and len(out) == 1 and out[0] >= first_byte:
            reverse[value] = out[0]
    return to_ucs, reverse


# --- Multi-byte tables ----------------------------------------------------------

def sjis_is_lead(byte):
    return 0x81 <= byte <= 0xA0 or byte >= 0xE0


def sjis_user_defined(code):
    """The Private Use Area value of a user-defined Shift-JIS code, or None."""
    lead, trail = code >> 8, code & 0xFF
    if not (0xF0 <= lead <= 0xF9 and 0x40 <= trail <= 0xFC and trail != 0x7F):
        return None
    return 0xE000 + (lead - 0xF0) * 188 + (trail - 0x40) - (1 if trail > 0x7F else 0)


def eucjp_user_defined(code):
    """The Private Use Area value of a user-defined EUC-JP code, or None.

    JIS X 0208 codes are the two bytes; JIS X 0212 codes the two bytes after
    8F minus 0x8080."""
    lead, trail = code >> 8, code & 0xFF
    if 0xF5 <= lead <= 0xFE and 0xA1 <= trail <= 0xFE:
        return 0xE000 + (lead - 0xF5) * 94 + (trail - 0xA1)
    if 0x75 <= lead <= 0x7E and 0x21 <= trail <= 0x7E:
        return 0xE000 + 940 + (lead - 0x75) * 94 + (trail - 0x21)
    return None


def decode_all(codec, sequences):
    """{code: value} for the (code, bytes) sequences that decode."""
    forward = {}
    for code, data in sequences:
        value = codec.decode(data)
        if value is not None:
            if code in forward:
                sys.exit("code %04X decoded twice" % code)
            forward[code] = value
    return forward


def sjis_sequences():
    for byte in range(256):
        if not sjis_is_lead(byte):
            yield byte, bytes([byte])
        else:
            for trail in range(256):
                yield byte * 256 + trail, bytes([byte, trail])


def plain_code(data):
    """The code of one or two encoded bytes."""
    if len(data) == 1:
        return data[0]
    return data[0] << 8 | data[1] if len(data) == 2 else None


def eucjp_sequences():
    for byte in range(0x80):
        yield byte, bytes([byte])
    for trail in range(0x80, 256):
        yield trail, bytes([0x8E, trail])
    for b2 in range(0xA1, 0xFF):
        for b3 in range(0xA1, 0xFF):
            yield (b2 << 8 | b3) - 0x8080, bytes([0x8F, b2, b3])
    for lead in range(0x80, 256):
        if lead in (0x8E, 0x8F):
            continue
        for trail in range(256):
            yield lead * 256 + trail, bytes([lead, trail])


def eucjp_code(data):
    if len(data) == 1:
        return data[0]
    if len(data) == 2:
        return data[1] if data[0] == 0x8E else data[0] << 8 | data[1]
    if len(data) == 3 and data[0] == 0x8F:
        return (data[1] << 8 | data[2]) - 0x8080
    return None


def cp_sequences(is_lead):
    for byte in range(0x80, 256):
        if not is_lead(byte):
            yield byte, bytes([byte])
        else:
            for trail in range(256):
                yield byte * 256 + trail, bytes([byte, trail])


def cp949_is_lead(byte):
    return 0x81 <= byte <= 0xFD and byte != 0xC9


def cp936_is_lead(byte):
    return 0x81 <= byte <= 0xFE


def cp950_is_lead(byte):
    return 0xA1 <= byte <= 0xC6 or 0xC9 <= byte <= 0xF9


def cp950_left_out(code):
    """The C library's CP950 codes that the published table does not have."""
    return code == 0x80 or 0xC6A1 <= code <= 0xC6FE


# (file stem, iconv name, sequences, code of encoded bytes, user-defined rule,
#  codes to leave out, expected forward/reverse counts). The CP9xx counts are
# those of the published tables; the Japanese ones those measured with glibc
# 2.36 (no installed source has exactly the published Japanese tables).
DOUBLE_BYTE_TABLES = [
    ("shift_jis", "CP932", sjis_sequences, plain_code, sjis_user_defined, None,
     (7915, 7524)),
    ("euc_jp", "EUC-JP-MS", eucjp_sequences, eucjp_code, eucjp_user_defined, None,
     (13326, 13310)),
    ("cp949", "CP949", lambda: cp_sequences(cp949_is_lead), plain_code, None, None,
     (17048, 17048)),
    ("cp936", "CP936", lambda: cp_sequences(cp936_is_lead), plain_code, None, None,
     (21792, 21792)),
    ("cp950", "CP950", lambda: cp_sequences(cp950_is_lead), plain_code, None, cp950_left_out,
     (13503, 13493)),
]


def double_byte_table(iconv_name, sequences, code_of, user_defined, left_out):
    """(forward {code: value}, reverse {value: code})."""
    codec = Codec(iconv_name)
    forward = {}
    for code, value in decode_all(codec, sequences()).items():
        if left_out is not None and left_out(code):
            continue
        if user_defined is not None:
            rule = user_defined(code)
            if rule is not None:
                if rule != value:
                    sys.exit("%s: user-defined %04X decodes to U+%04X, not U+%04X"
                             % (iconv_name, code, value, rule))
                continue
        forward[code] = value
    reverse = {}
    for value in bmp_values():
        out = codec.encode(value)
        if out is None:
            continue
        code = code_of(out)
        if code is None or code not in forward:
            continue
        if code < 0x80 and value >= 0x80:
            continue
        reverse[value] = code
    return forward, reverse


# --- Output ----------------------------------------------------------------------

def header(what):
    return ("// Generated by %s; do not edit.\n"
            "// Source: %s.\n"
            "// Regenerate from the repository root with: python3 %s\n"
            % (GENERATOR, what, GENERATOR))


def pair_lines(pairs, per_line=5):
    lines = []
    for start in range(0, len(pairs), per_line):
        chunk = pairs[start:start + per_line]
        lines.append("    " + " ".join("{0x%04X, 0x%04X}," % p for p in chunk))
    return "\n".join(lines) + "\n"


def value_lines(values, per_line=8):
    lines = []
    for start in range(0, len(values), per_line):
        chunk = values[start:start + per_line]
        lines.append("    " + " ".join("0x%04X," % v for v in chunk))
    return "\n".join(lines) + "\n"


def write(name, text):
    with open(os.path.join(OUT_DIR, name), "w", newline="\n") as f:
        f.write(text)


def glibc_source():
    return "the C library's iconv (glibc %s)" % _libc.gnu_get_libc_version().decode()


def generate_simple_tables(report):
    parts = [header(glibc_source() + " and Apple's published Mac OS Roman"),
             "// Included by mapping_tables.cpp.\n"]
    entries = []
    for stem, iconv_name, first_byte, expected in SIMPLE_TABLES:
        to_ucs, reverse = simple_table(iconv_name, first_byte)
        defined = sum(1 for v in to_ucs if v != UNDEFINED)
        if len(reverse) != expected or defined != expected:
            sys.exit("%s: %d defined bytes and %d reverse pairs, expected %d"
                     % (stem, defined, len(reverse), expected))
        report.append("%-12s first byte %3d: %3d bytes defined, %3d reverse pairs"
                      % (stem, first_byte, defined, len(reverse)))
        source = iconv_name or "Apple's Mac OS Roman"
        parts.append("\n// %s\n" % source)
        parts.append("const uint16_t k%sToUcs[%d] = {\n" % (stem, 256 - first_byte))
        parts.append(value_lines(to_ucs))
        parts.append("};\n")
        parts.append("const CodePair k%sFromUcs[%d] = {\n" % (stem, len(reverse)))
        parts.append(pair_lines(sorted(reverse.items())))
        parts.append("};\n")
        entries.append("    {%d, k%sToUcs, k%sFromUcs, %d},\n"
                       % (first_byte, stem, stem, len(reverse)))
    parts.append("\nconst SimpleTable kSimpleTables[%d] = {\n" % len(entries))
    parts.extend(entries)
    parts.append("};\n")
    write("simple_tables.inc", "".join(parts))


def generate_double_byte_tables(report):
    for stem, iconv_name, sequences, code_of, user_defined, left_out, expected in \
            DOUBLE_BYTE_TABLES:
        forward, reverse = double_byte_table(iconv_name, sequences, code_of, user_defined,
                                             left_out)
        if (len(forward), len(reverse)) != expected:
            sys.exit("%s: %d / %d pairs, expected %d / %d"
                     % (stem, len(forward), len(reverse), expected[0], expected[1]))
        report.append("%-12s %s: %5d forward pairs, %5d reverse pairs"
                      % (stem, iconv_name, len(forward), len(reverse)))
        source = "%s, code page %s" % (glibc_source(), iconv_name)
        note = "// Elements of an array of CodePair; included by mapping_tables.cpp.\n"
        write("%s_to_ucs.inc" % stem,
              header(source) + "// (code, Unicode value) sorted by code.\n" + note
              + pair_lines(sorted(forward.items())))
        write("%s_from_ucs.inc" % stem,
              header(source) + "// (Unicode value, code) sorted by value.\n" + note
              + pair_lines(sorted(reverse.items())))


# --- Cross-check against python3's codecs ------------------------------------

PYTHON_CODECS = {
    "Ibm437": "cp437", "MacOsRoman": "mac_roman", "Iso8859_15": "iso8859_15",
    "Iso8859_5": "iso8859_5", "Koi8R": "koi8_r", "Cp1251": "cp1251", "Cp1252": "cp1252",
    "Ibm850": "cp850", "Ibm858": "cp858", "Cp1253": "cp1253", "Iso8859_7": "iso8859_7",
    "Cp737": "cp737", "Cp1250": "cp1250", "Ibm852": "cp852", "Iso8859_2": "iso8859_2",
    "shift_jis": "cp932", "euc_jp": "euc_jp", "cp949": "cp949", "cp936": "gbk",
    "cp950": "cp950",
}


def code_bytes(stem, code):
    if stem == "euc_jp":
        if code < 0x80:
            return bytes([code])
        if code < 0x100:
            return bytes([0x8E, code])
        if code < 0x8000:
            return bytes([0x8F]) + (code + 0x8080).to_bytes(2, "big")
    return bytes([code]) if code < 0x100 else code.to_bytes(2, "big")


def compare(stem, forward, reverse):
    """Lines describing where python3's codec disagrees with a table."""
    codec = PYTHON_CODECS[stem]
    to_diffs, from_diffs = [], []
    for code, value in sorted(forward.items()):
        try:
            theirs = code_bytes(stem, code).decode(codec)
        except UnicodeDecodeError:
            theirs = ""
        if theirs != chr(value):
            to_diffs.append("%X:%s" % (code, "/".join("U+%04X" % ord(c) for c in theirs)
                                       or "none"))
    for value, code in sorted(reverse.items()):
        try:
            theirs = chr(value).encode(codec)
        except UnicodeEncodeError:
            theirs = b""
        if theirs != code_bytes(stem, code):
            to_show = theirs.hex().upper() or "none"
            from_diffs.append("U+%04X:%s" % (value, to_show))
    lines = []
    for what, diffs in (("decoding", to_diffs), ("encoding", from_diffs)):
        if diffs:
            shown = " ".join(diffs[:8]) + (" ..." if len(diffs) > 8 else "")
            lines.append("  %s: python3 %s differs in %d %s: %s"
                         % (stem, codec, len(diffs), what, shown))
    return lines


def compare_with_python():
    """Prints where python3's codecs disagree with the generated tables."""
    for stem, iconv_name, first_byte, _ in SIMPLE_TABLES:
        to_ucs, reverse = simple_table(iconv_name, first_byte)
        forward = {first_byte + i: v for i, v in enumerate(to_ucs) if v != UNDEFINED}
        print("\n".join(compare(stem, forward, reverse)) or "  %s: same as python3" % stem)
    for stem, iconv_name, sequences, code_of, user_defined, left_out, _ in DOUBLE_BYTE_TABLES:
        forward, reverse = double_byte_table(iconv_name, sequences, code_of, user_defined,
                                             left_out)
        print("\n".join(compare(stem, forward, reverse)) or "  %s: same as python3" % stem)


def main():
    if sys.argv[1:] == ["--compare-python"]:
        compare_with_python()
        return
    if sys.argv[1:]:
        sys.exit("usage: generate_tables.py [--compare-python]")
    report = []
    generate_simple_tables(report)
    generate_double_byte_tables(report)
    print("\n".join(report))


if __name__ == "__main__":
    main()
