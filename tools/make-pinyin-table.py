#!/usr/bin/env python3
"""Writes src/text/PinyinTable.cpp: the pinyin initial of every GB2312 Chinese character.

Data
----
Unicode's Unihan database, version 15.0, as Debian 12's package unicode-data installs it
(/usr/share/unicode/Unihan_Readings.txt.bz2 and Unihan_IRGSources.txt.bz2; `apt-get install unicode-data`).
GB2312 codes are turned into characters with Python's own gb2312 codec.

How a character gets its reading
--------------------------------
First level (B0A1..D7F9). GB2312 orders these 3755 characters by pinyin, each polyphone under its
common reading. Every character may take any syllable Unihan gives it (kHanyuPinlu, kXHC1983,
kHanyuPinyin, kMandarin, kTGHZ2013, tones dropped); a dynamic programme then picks, for the whole
level at once, the non-decreasing sequence of syllables that agrees with the most characters. So
the position of a character decides between its readings: 长 lies in the chang run and 行 in the
xing run, although even Unihan's frequency field ranks zhǎng first for 长. The run at which
each initial letter begins is printed and checked against the first characters known to head them.

Second level (D8A1..F7FE) is ordered by radical, so the reading comes from the readings themselves. The
standard dictionaries, kTGHZ2013 (the 2013 standard character dictionary), kXHC1983 (the modern Chinese
dictionary) and kHanyuPinyin (the great character dictionary), each give a first reading, and a
dictionary's first is often a rare literary or dialect one (膻 dàn, 铛 chēng, 窨 yìn, 艴 bó). So the
customary reading decides where it is certain: the first reading of kMandarin, when mozillazg's pinyin
dictionary (below) gives the same syllable first. Otherwise the initial that most of the dictionaries give
first wins, and on a tie the order just named decides (蹒: kMandarin's mán against pán everywhere else);
a character no dictionary lists takes kMandarin or, without it, kHanyuPinlu (诶).

Second source
-------------
mozillazg's pinyin dictionary as Debian 12's package golang-github-mozillazg-go-pinyin-dev installs it
(/usr/share/gocode/src/github.com/mozillazg/go-pinyin/pinyin_dict.go), which joins Unihan with other
dictionaries: it confirms the customary reading above, and every second-level letter must be the initial
of one of the readings it lists. The script prints how often its first reading agrees as well.

Exceptions
----------
A radical in its combining form (氵, 艹, 亻, ...) has no reading of its own: no dictionary field gives
one, only kMandarin names the full character it stands for. A GB2312 character whose radical-stroke
count (kRSUnicode) has no strokes beyond the radical and that has no reading in kHanyuPinlu,
kXHC1983, kHanyuPinyin or kTGHZ2013 gets no letter. The script checks that this rule yields exactly
RADICAL_FORMS below, so a new Unihan version cannot change the list silently.

Usage: tools/make-pinyin-table.py [output]   (default: src/text/PinyinTable.cpp beside this script)
       tools/make-pinyin-table.py --check      (the committed table is what the data give)
"""

import bz2
import collections
import os
import sys
import unicodedata

UNIHAN = "/usr/share/unicode"
GO_PINYIN = "/usr/share/gocode/src/github.com/mozillazg/go-pinyin/pinyin_dict.go"
HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUTPUT = os.path.join(HERE, "..", "src", "text", "PinyinTable.cpp")

# The GB2312 characters without a reading, by the rule above.
# In GB2312 order.
RADICAL_FORMS = "刂亻讠卩阝艹扌犭饣忄丬氵辶纟攵礻肀钅衤"

# First characters of each initial letter's run in the first level; the programme must find the same.
RUN_HEADS = {
    "A": "啊", "B": "芭", "C": "擦", "D": "搭", "E": "蛾", "F": "发", "G": "噶", "H": "哈", "J": "击",
    "K": "喀", "L": "垃", "M": "妈", "N": "拿", "O": "哦", "P": "啪", "Q": "期", "R": "然", "S": "撒",
    "T": "塌", "W": "挖", "X": "昔", "Y": "压", "Z": "匝",
}
FIXED_POINTS = {"中": "zh", "长": "ch", "行": "x", "安": "an", "欧": "ou", "二": "er", "邮": "y"}

DICTIONARY_FIELDS = ["kHanyuPinlu", "kXHC1983", "kHanyuPinyin", "kTGHZ2013"]
ALL_FIELDS = DICTIONARY_FIELDS + ["kMandarin"]
STANDARD_DICTIONARIES = ["kTGHZ2013", "kXHC1983", "kHanyuPinyin"]
WITHOUT_DICTIONARY = ["kMandarin", "kHanyuPinlu"]

INITIALS = ["zh", "ch", "sh", "b", "p", "m", "f", "d", "t", "n", "l", "g", "k", "h", "j", "q", "x", "r", "z",
            "c", "s", "y", "w"]


def read_fields(name, wanted):
    table = collections.defaultdict(dict)
    with bz2.open(os.path.join(UNIHAN, name), "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            code, field, value = line.rstrip("\n").split("\t", 2)
            if field in wanted:
                table[int(code[2:], 16)][field] = value
    return table


def toneless(syllable):
    """The syllable without its tone, ü kept as ü."""
    plain = "".join(c for c in unicodedata.normalize("NFD", syllable.lower()) if c not in "\u0300\u0301\u0304\u030c")
    return unicodedata.normalize("NFC", plain)


def readings(field, value):
    """The syllables of one field in the order it lists them (kHanyuPinlu: most frequent first)."""
    if field == "kHanyuPinlu":
        items = []
        for part in value.split():
            syllable, count = part.rstrip(")").split("(")
            items.append((-int(count), len(items), syllable))
        return [toneless(s) for _, _, s in sorted(items)]
    out = []
    for part in value.split():
        if ":" in part:
            part = part.split(":", 1)[1]
        for syllable in part.split(","):
            out.append(toneless(syllable))
    return out


def sort_key(syllable):
    # GB2312 sorts lü with lu (lu, lü, luan, lüe, lun): ü counts as u, and follows it on a tie.
    return (syllable.replace("ü", "u"), syllable)


def initial_of(syllable):
    for initial in INITIALS:
        if syllable.startswith(initial):
            return initial
    return syllable  # a syllable without initial consonant: its whole final (an, ou, er, ...)


def gb2312(code):
    try:
        return bytes([code >> 8, code & 0xFF]).decode("gb2312")
    except UnicodeDecodeError:
        return None


def codes(first_row, last_row):
    for row in range(first_row, last_row + 1):
        for cell in range(0xA1, 0xFF):
            code = (row << 8) | cell
            if gb2312(code) is not None:
                yield code


def first_level_syllables(chars, data):
    """The non-decreasing syllable sequence agreeing with the most characters (ties: the most frequent)."""
    options = []
    for ch in chars:
        fields = data.get(ord(ch), {})
        weights = {}
        for field in ALL_FIELDS:
            for rank, s in enumerate(readings(field, fields[field]) if field in fields else []):
                bonus = 1e-3 if (field == "kHanyuPinlu" and rank == 0) else 0.0
                weights[s] = max(weights.get(s, 0.0), 1.0 + bonus)
        options.append(weights)
    syllables = sorted({s for w in options for s in w}, key=sort_key)
    index = {s: i for i, s in enumerate(syllables)}
    m = len(syllables)
    best = [0.0] * m
    back = []  # back[i][s]: the syllable of character i-1 behind the best path with character i on s
    for weights in options:
        prefix, arg = [0.0] * m, [0] * m
        running, running_arg = float("-inf"), 0
        for s in range(m):
            if best[s] > running:
                running, running_arg = best[s], s
            prefix[s], arg[s] = running, running_arg
        best = prefix[:]
        for s, w in weights.items():
            best[index[s]] += w
        back.append(arg)
    s = max(range(m), key=lambda k: best[k])
    path = []
    for i in range(len(options) - 1, -1, -1):
        path.append(syllables[s])
        s = back[i][s]
    path.reverse()
    disagreements = [ch for ch, syl, w in zip(chars, path, options) if syl not in w]
    return path, disagreements


def read_second_source():
    """The readings mozillazg's dictionary lists for each code point, its customary one first."""
    other = {}
    with open(GO_PINYIN, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("0x") and ": " in line:
                code, value = line.rstrip(",").split(": ", 1)
                other[int(code, 16)] = [toneless(s) for s in value.strip('"').split(",")]
    return other


def check_second_source(reading, other):
    """Every second-level letter is the initial of a reading the second source lists."""
    second = [c for c in reading if c >> 8 >= 0xD8]
    missing = [gb2312(c) for c in second if ord(gb2312(c)) not in other]
    outside = [gb2312(c) for c in second if ord(gb2312(c)) in other
               and initial_of(reading[c]) not in {initial_of(s) for s in other[ord(gb2312(c))]}]
    first = sum(1 for c in second if ord(gb2312(c)) in other
                and initial_of(other[ord(gb2312(c))][0]) == initial_of(reading[c]))
    print(f"second source: {first}/{len(second)} second-level initials agree with its first reading, "
          f"{len(outside)} are none of its readings: {''.join(outside)}; it lacks {''.join(missing)}")
    if outside or missing:
        sys.exit("the second source disagrees")


def main():
    check = sys.argv[1:] == ["--check"]
    output = DEFAULT_OUTPUT if check or len(sys.argv) < 2 else sys.argv[1]
    if check:
        committed = open(output, encoding="utf-8").read()
        output = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"PinyinTable-{os.getpid()}.cpp")
    data = read_fields("Unihan_Readings.txt.bz2", set(ALL_FIELDS))
    strokes = read_fields("Unihan_IRGSources.txt.bz2", {"kRSUnicode"})

    reading = {}  # GB2312 code -> syllable

    level1 = list(codes(0xB0, 0xD7))
    path, disagreements = first_level_syllables([gb2312(c) for c in level1], data)
    reading.update(zip(level1, path))
    print(f"first level: {len(level1)} characters, {len(disagreements)} placed on a syllable Unihan lacks: "
          f"{''.join(disagreements)}")

    heads = {}
    for code in level1:
        letter = initial_of(reading[code])[0].upper()
        heads.setdefault(letter, gb2312(code))
    print("runs begin at: " + " ".join(f"{k}{v}" for k, v in sorted(heads.items())))
    if heads != RUN_HEADS:
        sys.exit(f"first-level runs differ from the known heads: {heads}")

    other = read_second_source()

    def second_level_reading(code):
        """The customary reading where two sources agree on it, else the dictionaries' vote."""
        fields = data.get(ord(gb2312(code)), {})
        customary = readings("kMandarin", fields["kMandarin"])[0] if "kMandarin" in fields else None
        if customary is not None and other.get(ord(gb2312(code)), [None])[0] == customary:
            return customary
        firsts = [readings(f, fields[f])[0] for f in STANDARD_DICTIONARIES if f in fields]
        if not firsts:
            field = next(f for f in WITHOUT_DICTIONARY if f in fields)
            return readings(field, fields[field])[0]
        votes = collections.Counter(initial_of(s) for s in firsts)
        return next(s for s in firsts if votes[initial_of(s)] == max(votes.values()))

    exceptions = []
    for code in codes(0xD8, 0xF7):
        ch = gb2312(code)
        fields = data.get(ord(ch), {})
        dictionary = [f for f in DICTIONARY_FIELDS if f in fields]
        residual = [int(rs.split(".")[1]) for rs in strokes.get(ord(ch), {}).get("kRSUnicode", "0.1").split()]
        if not dictionary and min(residual) <= 0:
            exceptions.append(ch)
            continue
        reading[code] = second_level_reading(code)
    if "".join(exceptions) != RADICAL_FORMS:
        sys.exit(f"radical forms without reading differ from the documented list: {''.join(exceptions)}")
    print(f"no reading: {''.join(exceptions)}")
    check_second_source(reading, other)

    for ch, expected in FIXED_POINTS.items():
        got = initial_of(reading[int.from_bytes(ch.encode("gb2312"), "big")])
        if got != expected:
            sys.exit(f"{ch} gives {got}, expected {expected}")
    bad = {c: s for c, s in reading.items() if initial_of(s)[0] in "iuv"}
    if bad:
        sys.exit(f"initials starting with i, u or v: {bad}")

    names = [""] + INITIALS + sorted({initial_of(s) for s in reading.values()} - set(INITIALS))
    number = {name: i for i, name in enumerate(names)}
    rows = []
    for row in range(0xB0, 0xF8):
        cells = [number[initial_of(reading[(row << 8) | cell])] if ((row << 8) | cell) in reading else 0
                 for cell in range(0xA1, 0xFF)]
        rows.append(cells)

    with open(output, "w", encoding="utf-8", newline="\n") as out:
        out.write("// Generated by tools/make-pinyin-table.py from Unicode's Unihan 15.0 data; do not edit.\n")
        out.write("// Without a reading: " + RADICAL_FORMS + "\n\n")
        out.write('#include "text/PinyinTable.h"\n\n')
        out.write("namespace PinyinTable {\n\n")
        out.write(f'static_assert(InitialCount == {len(names)}, "PinyinTable.h must match the generated table");\n\n')
        out.write("// clang-format off\n")
        out.write("const char* const initialNames[InitialCount] = {\n")
        for i in range(0, len(names), 12):
            out.write("    " + " ".join(f'"{n}",' for n in names[i:i + 12]) + "\n")
        out.write("};\n\n")
        out.write("// [lead byte - 0xB0][trail byte - 0xA1]: an index into initialNames, 0 for none.\n")
        out.write("const unsigned char initialIndex[Rows][Cells] = {\n")
        for row, cells in zip(range(0xB0, 0xF8), rows):
            out.write(f"    {{ // {row:02X}\n")
            for i in range(0, len(cells), 24):
                out.write("        " + ",".join(f"{v:2d}" for v in cells[i:i + 24]) + ",\n")
            out.write("    },\n")
        out.write("};\n")
        out.write("// clang-format on\n\n")
        out.write("} // namespace PinyinTable\n")
    print(f"{len(names)} initials, written to {os.path.normpath(output)}")
    if check:
        generated = open(output, encoding="utf-8").read()
        os.remove(output)
        if generated != committed:
            sys.exit(f"{DEFAULT_OUTPUT} differs from what the data give: run {sys.argv[0]}")


if __name__ == "__main__":
    main()
