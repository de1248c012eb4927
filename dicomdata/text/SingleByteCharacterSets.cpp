/*
 * Converts text in single-byte character sets to UTF-8, following the escape sequences that switch
 * the upper half of the byte range. ToUtf8 first checks every declared value and gives up if one
 * names a set outside kRepertoires. It then walks the bytes once with the current G1 repertoire as
 * its only state: bytes below 0x80 pass through, and higher ones are looked up in tables that
 * iconv fills on first use. Delimiters bring back the repertoire of the first declared value.
 */
#include "dicomdata/text/SingleByteCharacterSets.h"

#include <iconv.h>

#include <array>
#include <cstring>
#include <vector>

namespace QevDatapackage
{

namespace
{

// U+FFFD in UTF-8, written for a byte or escape that cannot be read.
const char kReplacement[] = "\xEF\xBF\xBD";
const unsigned char kEscape = 0x1B;

// A G1 repertoire: the upper half of the byte range, reached by ESC '-' final (ESC ')' 'I' for
// the katakana of JIS X 0201).
struct Repertoire
{
    int registration;   // ISO-IR number
    char intermediate;  // of the escape sequence that designates it
    char final;
    const char* iconvName; // null: JIS X 0201 katakana, computed
};

// An entry's position here is also its index in TableOf and the value that G1 holds during
// conversion.
const Repertoire kRepertoires[] = {
    {100, '-', 'A', "ISO-8859-1"}, {101, '-', 'B', "ISO-8859-2"},  {109, '-', 'C', "ISO-8859-3"},
    {110, '-', 'D', "ISO-8859-4"}, {144, '-', 'L', "ISO-8859-5"},  {127, '-', 'G', "ISO-8859-6"},
    {126, '-', 'F', "ISO-8859-7"}, {138, '-', 'H', "ISO-8859-8"},  {148, '-', 'M', "ISO-8859-9"},
    {203, '-', 'b', "ISO-8859-15"}, {166, '-', 'T', "TIS-620"},    {13, ')', 'I', nullptr},
};
constexpr std::size_t kRepertoireCount = sizeof(kRepertoires) / sizeof(kRepertoires[0]);

// UTF-8 of bytes 0x80..0xFF of one repertoire; empty where it maps nothing.
using UpperHalf = std::array<std::string, 128>;

// Writes at most three bytes, so it holds for code points up to U+FFFF, enough for the katakana:
// U+FF61 becomes EF BD A1.
std::string EncodeUtf8(unsigned codePoint)
{
    std::string out;
    if (codePoint < 0x80)
        out.push_back(static_cast<char>(codePoint));
    else if (codePoint < 0x800)
    {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
    return out;
}

UpperHalf MakeUpperHalf(const Repertoire& repertoire)
{
    UpperHalf half;
    if (!repertoire.iconvName)
    {
        // JIS X 0201 katakana: 0xA1..0xDF are the half-width forms U+FF61..U+FF9F.
        for (unsigned b = 0xA1; b <= 0xDF; ++b)
            half[b - 0x80] = EncodeUtf8(0xFF61 + (b - 0xA1));
        return half;
    }
    iconv_t converter = iconv_open("UTF-8", repertoire.iconvName);
    // iconv_open reports failure as -1, not null. The table then stays empty, and every upper byte
    // of that set reads as U+FFFD.
    if (converter == reinterpret_cast<iconv_t>(-1))
        return half;
    for (unsigned b = 0xA0; b <= 0xFF; ++b)
    {
        char in = static_cast<char>(b);
        char buffer[8];
        char* inPtr = &in;
        std::size_t inLeft = 1;
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        // Resets the converter, so that a byte that failed leaves no state behind for the next
        // one.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        // An unmapped byte makes iconv fail and its entry stays empty. Otherwise the length is the
        // buffer size less what is left of it.
        if (iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0)
            half[b - 0x80].assign(buffer, sizeof buffer - outLeft);
    }
    iconv_close(converter);
    return half;
}

const UpperHalf& TableOf(std::size_t index)
{
    // Made once, on first use, by whichever thread asks first.
    static const std::vector<UpperHalf> tables = [] {
        // All repertoires are converted together, and the result is kept for the life of the
        // process: a table that came out empty is not tried again.
        std::vector<UpperHalf> all;
        for (const Repertoire& repertoire : kRepertoires)
            all.push_back(MakeUpperHalf(repertoire));
        return all;
    }();
    return tables[index];
}

std::string Trimmed(const std::string& value)
{
    const std::string::size_type first = value.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return value.substr(first, value.find_last_not_of(' ') - first + 1);
}

// The index of the repertoire a defined term names, kRepertoireCount for the default repertoire
// (empty, ISO_IR 6, ISO 2022 IR 6); false for anything else.
bool ParseTerm(const std::string& value, std::size_t& index)
{
    // Beyond the outer spaces the spelling must match exactly, case and inner blanks included.
    const std::string term = Trimmed(value);
    if (term.empty() || term == "ISO_IR 6" || term == "ISO 2022 IR 6")
    {
        // One past the last entry stands for "nothing in G1"; it must not be passed to TableOf.
        index = kRepertoireCount;
        return true;
    }
    for (std::size_t i = 0; i < kRepertoireCount; ++i)
    {
        const std::string number = std::to_string(kRepertoires[i].registration);
        if (term == "ISO_IR " + number || term == "ISO 2022 IR " + number)
        {
            index = i;
            return true;
        }
    }
    return false;
}

// All values, empty ones included: an empty first value means the default repertoire.
std::vector<std::string> Values(const std::string& text)
{
    // Always yields at least one value: an empty text gives one empty string, and "\ISO 2022 IR
    // 100" gives an empty one and the term.
    std::vector<std::string> values;
    std::string::size_type start = 0;
    while (true)
    {
        const std::string::size_type end = text.find('\\', start);
        values.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return values;
        start = end + 1;
    }
}

// Only some control characters count here; any other one passes through without touching G1.
bool IsDelimiter(unsigned char c)
{
    return c == '\r' || c == '\n' || c == '\f' || c == '\t' || c == '\\' || c == '^' || c == '=';
}

} // namespace

bool SingleByteCharacterSets::ToUtf8(const std::string& specificCharacterSet, const std::string& text,
                                     std::string& out)
{
    const std::vector<std::string> values = Values(specificCharacterSet);
    std::size_t initial = kRepertoireCount;
    for (std::size_t v = 0; v < values.size(); ++v)
    {
        std::size_t index = kRepertoireCount;
        // One unknown value refuses the whole text, even if no escape in it ever switches to that
        // set. `out` is then left as it was.
        if (!ParseTerm(values[v], index))
            return false;
        // Later values are only checked, not remembered: an escape may designate any entry of
        // kRepertoires, declared or not.
        if (v == 0)
            initial = index;
    }

    std::string result;
    result.reserve(text.size() * 2);
    std::size_t g1 = initial;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == kEscape)
        {
            // An escape needs two bytes after it. In one cut short only ESC is replaced, and a
            // byte that follows is read as text.
            if (i + 2 >= text.size())
            {
                result += kReplacement;
                continue;
            }
            const char intermediate = text[i + 1];
            const char final = text[i + 2];
            bool known = false;
            // G1 stays as it is, and no G0 state is needed because the lower half reads as ASCII
            // either way.
            if (intermediate == '(' && (final == 'B' || final == 'J'))
                known = true; // G0: ASCII, or JIS X 0201 romaji, read as ASCII like every reader does
            for (std::size_t r = 0; !known && r < kRepertoireCount; ++r)
            {
                if (kRepertoires[r].intermediate == intermediate && kRepertoires[r].final == final)
                {
                    g1 = r;
                    known = true;
                }
            }
            if (known)
            {
                // Two here and one from the loop step over the three bytes of the sequence.
                i += 2;
                continue;
            }
            result += kReplacement;
            continue;
        }
        if (c < 0x80)
        {
            result.push_back(static_cast<char>(c));
            // The delimiter is already written; the reset applies from the next byte, so a set
            // switched to in one name component does not reach into the next.
            if (IsDelimiter(c))
                g1 = initial;
            continue;
        }
        // Byte 0xE9 is entry 105. With nothing in G1 there is no table to ask, and the byte
        // becomes U+FFFD.
        const std::string* mapped = g1 < kRepertoireCount ? &TableOf(g1)[c - 0x80] : nullptr;
        if (mapped && !mapped->empty())
            result += *mapped;
        else
            result += kReplacement;
    }
    // The result is built apart from `out` and moved in at the end, so `out` changes only on
    // success.
    out = std::move(result);
    return true;
}

} // namespace QevDatapackage
