#!/usr/bin/env python3
"""Writes foundation/UnicodeTables.cpp (the case folding, the word classes, the scripts and cases
of letters) and foundation/UnicodeNormalisationTables.cpp (the combining classes, the canonical
decompositions and compositions, and which characters fold on their own), taken from the Unicode
data of the Python that runs this script (str.casefold, unicodedata) and, for the Script property,
which Python does not carry, of Perl's Unicode::UCD, which must be of the same Unicode version.

    python3 scripts/make-unicode-tables.py foundation

Run it again only to follow a newer Unicode version; the tables are committed as generated.
"""

import bisect
import subprocess
import sys
import unicodedata

# Letters, digits and marks whose scripts put no spaces between words: a name written in them
# stands inside a run of other such characters.
UNSPACED_NAMES = ("CJK ", "HIRAGANA", "KATAKANA", "HANGUL", "BOPOMOFO", "IDEOGRAPH")
UNSPACED_PREFIXES = ("THAI ", "LAO ", "KHMER ", "MYANMAR ")

NONE, SPACED, UNSPACED = 0, 1, 2
LETTER, NUMBER, MARK = 0, 1, 2
# Script values that belong to no one script: such letters join the run they stand in.
SHARED_SCRIPTS = ("Common", "Inherited", "Unknown")

HANGUL_FIRST, HANGUL_LAST = 0xAC00, 0xD7A3


def scripts():
    """The Script property as a sorted list of (first character, script name)."""
    perl = ("use Unicode::UCD qw(prop_invmap); my ($l, $m) = prop_invmap('Script');"
            "print Unicode::UCD::UnicodeVersion(), \"\\n\"; print \"$l->[$_]\\t$m->[$_]\\n\" for 0 .. $#$l;")
    lines = subprocess.run(["perl", "-e", perl], check=True, capture_output=True, text=True).stdout.splitlines()
    if lines[0] != unicodedata.unidata_version:
        sys.exit("Perl's Unicode %s is not Python's %s" % (lines[0], unicodedata.unidata_version))
    return [(int(first), name) for first, name in (line.split("\t") for line in lines[1:])]


def word_class(code):
    character = chr(code)
    if unicodedata.category(character)[0] not in "LNM":
        return NONE
    name = unicodedata.name(character, "")
    unspaced = any(part in name for part in UNSPACED_NAMES) or name.startswith(UNSPACED_PREFIXES)
    return UNSPACED if unspaced else SPACED


def class_ranges(script_of, script_numbers):
    """Runs of characters of one word class, kind (letter, number, mark) and, for the letters of
    spaced scripts, one script."""
    def key(code):
        kind_class = word_class(code)
        if kind_class == NONE:
            return None
        kind = {"L": LETTER, "N": NUMBER, "M": MARK}[unicodedata.category(chr(code))[0]]
        script = script_numbers.get(script_of(code), 0) if kind_class == SPACED and kind == LETTER else 0
        return (kind_class, kind, script)

    ranges = []
    current, start = None, 0
    for code in range(0x110000):
        k = key(code)
        if k != current:
            if current is not None:
                ranges.append((start, code - 1) + current)
            current, start = k, code
    if current is not None:
        ranges.append((start, 0x10FFFF) + current)
    return ranges


def strided_runs(items):
    """(code, value) pairs (codes ascending) as runs (first, last, stride, value): first, first +
    stride, ... last, with a stride of 1 or 2, all of one value."""
    runs = []
    for code, value in items:
        if runs:
            first, last, stride, run_value = runs[-1]
            step = code - last
            if run_value == value and ((stride == 0 and step in (1, 2)) or step == stride):
                runs[-1] = (first, code, step, value)
                continue
        runs.append((code, code, 0, value))
    return [(first, last, stride or 1, value) for first, last, stride, value in runs]


def upper_runs():
    uppers = (code for code in range(0x110000) if unicodedata.category(chr(code)) in ("Lu", "Lt"))
    return [run[:3] for run in strided_runs((code, None) for code in uppers)]


def foldings():
    """Runs of characters that fold to one character at a fixed distance (every character of the
    run, or every second one), and the characters that fold to two or three."""
    singles, expansions = [], []
    for code in range(0x110000):
        if 0xD800 <= code <= 0xDFFF:
            continue
        folded = chr(code).casefold()
        if folded == chr(code):
            continue
        if len(folded) > 1:
            expansions.append((code, [ord(c) for c in folded]))
        else:
            singles.append((code, ord(folded) - code))
    return strided_runs(singles), expansions


def combining_classes():
    ranges = []
    for code in range(0x110000):
        ccc = unicodedata.combining(chr(code))
        if not ccc:
            continue
        if ranges and ranges[-1][1] == code - 1 and ranges[-1][2] == ccc:
            ranges[-1] = (ranges[-1][0], code, ccc)
        else:
            ranges.append((code, code, ccc))
    return ranges


def decompositions():
    """Each character's one-step canonical decomposition (one or two characters; Hangul syllables
    are decomposed by rule), and whether the pair composes back to it in NFC."""
    table = []
    for code in range(0x110000):
        if HANGUL_FIRST <= code <= HANGUL_LAST:
            continue
        mapping = unicodedata.decomposition(chr(code))
        if not mapping or mapping.startswith("<"):
            continue
        parts = [int(part, 16) for part in mapping.split()]
        composes = len(parts) == 2 and unicodedata.normalize("NFC", chr(code)) == chr(code)
        table.append((code, parts[0], parts[1] if len(parts) == 2 else 0, composes))
    return table


def caseless_runs(decomposition):
    """The characters beyond ASCII that the caseless form (NFC of the full case folding of the NFD,
    fullwidth ASCII as ASCII) cannot take one at a time from their case folding: marks that stay
    themselves but are ordered by their class (1), and characters that may join or reorder with
    their neighbours or whose form is not their case folding (2)."""
    seconds = {entry[2] for entry in decomposition if entry[3]}
    seconds |= set(range(0x1161, 0x1176)) | set(range(0x11A8, 0x11C3))  # Hangul vowels and trailing consonants

    def wide(text):
        return "".join(chr(ord(c) - 0xFEE0) if 0xFF01 <= ord(c) <= 0xFF5E else c for c in text)

    def caseless(text):
        return unicodedata.normalize("NFC", wide(unicodedata.normalize("NFD", text).casefold()))

    def starter(character):
        return unicodedata.combining(character) == 0 and ord(character) not in seconds

    def kind(code):
        character = chr(code)
        if 0xD800 <= code <= 0xDFFF:
            return 0
        if ord(character) in seconds:
            return 2
        if unicodedata.combining(character):
            unchanged = unicodedata.normalize("NFD", character) == character and caseless(character) == character
            return 1 if unchanged else 2
        form = caseless(character)
        decomposed = unicodedata.normalize("NFD", character)
        # A mark of the decomposition that folds otherwise (U+0345 to iota) would fold after the
        # marks that follow it in the text are put in order with it.
        marks_stay = all(mark.casefold() == mark for mark in decomposed[1:])
        folds_alone = form == wide(character.casefold()) and starter(form[0])
        return 0 if starter(decomposed[0]) and marks_stay and folds_alone else 2

    kinds = ((code, kind(code)) for code in range(0x80, 0x110000))
    return strided_runs((code, k) for code, k in kinds if k)


def rows(items, width=120):
    lines, line = [], "   "
    for item in items:
        if len(line) + 1 + len(item) > width:
            lines.append(line)
            line = "   "
        line += " " + item
    lines.append(line)
    return "\n".join(lines)


def table(out, declaration, name, count, items):
    out.write("%s %s[] = {\n" % (declaration, name))
    out.write(rows(items))
    out.write("\n};\nconst std::size_t %s = sizeof(%s) / sizeof(%s[0]);\n\n" % (count, name, name))


def main():
    script_starts = scripts()
    starts = [first for first, _ in script_starts]

    def script_of(code):
        return script_starts[bisect.bisect_right(starts, code) - 1][1]

    names = sorted({name for _, name in script_starts if name not in SHARED_SCRIPTS})
    script_numbers = {name: number for number, name in enumerate(names, 1)}

    runs, expansions = foldings()
    decomposition = decompositions()
    compositions = sorted((i for i, entry in enumerate(decomposition) if entry[3]),
                          key=lambda i: (decomposition[i][1], decomposition[i][2]))
    header = ("// Generated by scripts/make-unicode-tables.py from the Unicode data of Python %s (Unicode %s):\n"
              % (sys.version.split()[0], unicodedata.unidata_version) +
              "// str.casefold() for the full case folding, unicodedata's categories and names for the word\n"
              "// classes and cases, its decompositions and combining classes for the canonical\n"
              "// normalisation and the caseless form, and Perl's Unicode::UCD for the scripts. Do not edit;\n"
              "// run the script again.\n\n"
              '#include "foundation/UnicodeTables.h"\n\nnamespace VornDicomCommon\n{\nnamespace UnicodeTables\n{\n\n'
              "// clang-format off\n")
    footer = "// clang-format on\n\n} // namespace UnicodeTables\n} // namespace VornDicomCommon\n"
    folder = sys.argv[1] if len(sys.argv) > 1 else "foundation"

    with open(folder + "/UnicodeTables.cpp", "w") as out:
        out.write(header)
        table(out, "const FoldRun", "kFoldRuns", "kFoldRunCount", ["{0x%X, 0x%X, %d, %d}," % run for run in runs])
        items = []
        for code, folded in expansions:
            folded = folded + [0] * (3 - len(folded))
            items.append("{0x%X, {0x%X, 0x%X, 0x%X}}," % (code, folded[0], folded[1], folded[2]))
        table(out, "const FoldExpansion", "kFoldExpansions", "kFoldExpansionCount", items)
        table(out, "const ClassRange", "kClassRanges", "kClassRangeCount",
              ["{0x%X, 0x%X, %d, %d, %d}," % r for r in class_ranges(script_of, script_numbers)])
        table(out, "const CaseRun", "kUpperRuns", "kUpperRunCount", ["{0x%X, 0x%X, %d}," % r for r in upper_runs()])
        out.write("const unsigned kLatinScript = %d;\n\n" % script_numbers["Latin"])
        out.write(footer)

    with open(folder + "/UnicodeNormalisationTables.cpp", "w") as out:
        out.write(header)
        table(out, "const CombiningRange", "kCombiningRanges", "kCombiningRangeCount",
              ["{0x%X, 0x%X, %d}," % r for r in combining_classes()])
        table(out, "const Decomposition", "kDecompositions", "kDecompositionCount",
              ["{0x%X, 0x%X, 0x%X}," % entry[:3] for entry in decomposition])
        table(out, "const std::uint16_t", "kCompositions", "kCompositionCount", ["%d," % i for i in compositions])
        table(out, "const CaselessRun", "kCaselessRuns", "kCaselessRunCount",
              ["{0x%X, 0x%X, %d, %d}," % r for r in caseless_runs(decomposition)])
        out.write(footer)

if __name__ == "__main__":
    main()
