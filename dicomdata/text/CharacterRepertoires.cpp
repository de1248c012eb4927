/*
 * Maps set names and escape sequences to repertoires, and positions in a repertoire to Unicode
 * characters. OfTerm and OfEscape hand out pointers to static entries, which a caller keeps as its
 * G0 and G1 and passes back to Character. ASCII and katakana are computed there, while the other
 * sets go through TableOf, which has ICU decode every position once and then serves lookups from
 * the stored table. The tables are shared by all threads: making one takes a lock, reading a
 * published one does not.
 */
#include "dicomdata/text/CharacterRepertoires.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QevDatapackage
{

namespace
{

using Shape = CharacterRepertoires::Shape;
using Repertoire = CharacterRepertoires::Repertoire;

// These three have no converter and lie outside kTabled, so they must never reach TableOf;
// Character computes them from the byte alone.
const Repertoire kAscii{Shape::Ascii, 'B', nullptr, 0};
const Repertoire kRomaji{Shape::Ascii, 'J', nullptr, 0};
const Repertoire kKatakana{Shape::Katakana, 'I', nullptr, 0};

// The sets that need a table, in the order of their slots.
const Repertoire kTabled[] = {
    {Shape::Single96, 'A', "ISO-8859-1", 0},  {Shape::Single96, 'B', "ISO-8859-2", 0},
    {Shape::Single96, 'C', "ISO-8859-3", 0},  {Shape::Single96, 'D', "ISO-8859-4", 0},
    {Shape::Single96, 'L', "ISO-8859-5", 0},  {Shape::Single96, 'G', "ISO-8859-6", 0},
    {Shape::Single96, 'F', "ISO-8859-7", 0},  {Shape::Single96, 'H', "ISO-8859-8", 0},
    {Shape::Single96, 'M', "ISO-8859-9", 0},  {Shape::Single96, 'b', "ISO-8859-15", 0},
    {Shape::Single96, 'T', "TIS-620", 0},
    {Shape::Double94, 'B', "EUC-JP", 0},      // JIS X 0208
    {Shape::Double94, 'D', "EUC-JP", 0x8F},   // JIS X 0212
    {Shape::Double94, 'C', "EUC-KR", 0},      // KS X 1001
    {Shape::Double94, 'A', "GB2312", 0},      // GB 2312
};
constexpr std::size_t kTabledCount = sizeof(kTabled) / sizeof(kTabled[0]);

// Returns the element of kTabled itself, not a copy, because TableOf derives the slot from its
// address.
const Repertoire& Tabled(Shape shape, char final)
{
    for (const Repertoire& repertoire : kTabled)
        if (repertoire.shape == shape && repertoire.final == final)
            return repertoire;
    return kAscii; // not reached for the finals named below
}

struct Term
{
    int registration; // ISO-IR number
    const Repertoire* g0;
    const Repertoire* g1;
};

// A null side means the term designates nothing there and the choice is left to the caller: 149
// and 58 fill only G1, 87 and 159 only G0, and 13 fills both.
const Term kTerms[] = {
    {6, &kAscii, nullptr},
    {100, &kAscii, &Tabled(Shape::Single96, 'A')},
    {101, &kAscii, &Tabled(Shape::Single96, 'B')},
    {109, &kAscii, &Tabled(Shape::Single96, 'C')},
    {110, &kAscii, &Tabled(Shape::Single96, 'D')},
    {144, &kAscii, &Tabled(Shape::Single96, 'L')},
    {127, &kAscii, &Tabled(Shape::Single96, 'G')},
    {126, &kAscii, &Tabled(Shape::Single96, 'F')},
    {138, &kAscii, &Tabled(Shape::Single96, 'H')},
    {148, &kAscii, &Tabled(Shape::Single96, 'M')},
    {203, &kAscii, &Tabled(Shape::Single96, 'b')},
    {166, &kAscii, &Tabled(Shape::Single96, 'T')},
    {13, &kRomaji, &kKatakana},
    {87, &Tabled(Shape::Double94, 'B'), nullptr},
    {159, &Tabled(Shape::Double94, 'D'), nullptr},
    {149, nullptr, &Tabled(Shape::Double94, 'C')},
    {58, nullptr, &Tabled(Shape::Double94, 'A')},
};

constexpr std::size_t kSingleSize = 96;
constexpr std::size_t kDoubleSize = 94 * 94;

// Each table is made once ICU gives it whole; until then every lookup in it asks again.
struct Tables
{
    // Guards `made`. The pointers in `published` are read without it, which holds because a table
    // is neither changed nor freed once it is published.
    std::mutex mutex;
    std::array<std::unique_ptr<std::vector<char32_t>>, kTabledCount> made;
    std::array<std::atomic<const char32_t*>, kTabledCount> published{};
};

Tables& AllTables()
{
    static Tables tables;
    return tables;
}

// The character ICU reads from `bytes`; 0 where it reads none, or more than one.
char32_t Read(UConverter* converter, const char* bytes, std::int32_t count, bool& failed)
{
    // Room for more than one surrogate pair, so that a second character shows up as a length
    // beyond the first instead of being cut off unseen.
    UChar read[4];
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length = ucnv_toUChars(converter, read, 4, bytes, count, &status);
    // Running out of memory says nothing about the byte. Flagging it makes MakeTable drop the
    // table, where a plain 0 would be kept for good as an unmapped position.
    if (status == U_MEMORY_ALLOCATION_ERROR)
        failed = true;
    if (U_FAILURE(status) || length < 1)
        return 0;
    std::int32_t at = 0;
    UChar32 character = 0;
    U16_NEXT(read, at, length, character);
    // The reading counts only if one character used up all the units; a substitution character
    // means ICU had no mapping.
    return at == length && character != 0xFFFD && character != 0x1A ? static_cast<char32_t>(character) : 0;
}

std::unique_ptr<std::vector<char32_t>> MakeTable(const Repertoire& repertoire)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(repertoire.converter, &status);
    if (U_FAILURE(status) || !converter)
        return nullptr;
    status = U_ZERO_ERROR;
    // With the stop callback an unmapped byte ends in an error, which Read turns into 0, instead
    // of ICU's default substitution.
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    bool failed = U_FAILURE(status);
    std::unique_ptr<std::vector<char32_t>> table;
    try
    {
        if (repertoire.shape == Shape::Single96)
        {
            table = std::make_unique<std::vector<char32_t>>(kSingleSize, 0);
            for (std::size_t b = 0; b < kSingleSize && !failed; ++b)
            {
                // Index 0 is byte 0xA0 and index 95 is 0xFF, the upper-half form of positions 0x20
                // to 0x7F.
                const char byte = static_cast<char>(0xA0 + b);
                (*table)[b] = Read(converter, &byte, 1, failed);
            }
        }
        else
        {
            table = std::make_unique<std::vector<char32_t>>(kDoubleSize, 0);
            char bytes[3] = {static_cast<char>(repertoire.shift), 0, 0};
            // Without a shift the leading byte is skipped and two bytes are converted; with 0x8F,
            // all three are, as in 8F A1 A1 for the first cell.
            const std::size_t skip = repertoire.shift ? 0 : 1;
            for (std::size_t row = 0; row < 94 && !failed; ++row)
                for (std::size_t cell = 0; cell < 94 && !failed; ++cell)
                {
                    bytes[1] = static_cast<char>(0xA1 + row);
                    bytes[2] = static_cast<char>(0xA1 + cell);
                    (*table)[row * 94 + cell] = Read(converter, bytes + skip, static_cast<std::int32_t>(3 - skip), failed);
                }
        }
    }
    catch (const std::bad_alloc&)
    {
        // Caught here so that the converter is still closed below.
        failed = true;
    }
    ucnv_close(converter);
    return failed ? nullptr : std::move(table);
}

const char32_t* TableOf(const Repertoire& repertoire)
{
    // The entry's distance from the start of kTabled is its slot, so the argument has to be an
    // element of that array; a copy of one would give a meaningless index.
    const std::size_t slot = static_cast<std::size_t>(&repertoire - kTabled);
    Tables& tables = AllTables();
    // The acquire pairs with the release store below: a thread that sees the pointer also sees the
    // filled table behind it.
    if (const char32_t* table = tables.published[slot].load(std::memory_order_acquire))
        return table;
    const std::lock_guard<std::mutex> lock(tables.mutex);
    // Looked at again under the lock, since another thread may have made the table while this one
    // waited.
    if (!tables.made[slot])
    {
        // A failed attempt leaves the slot null, so the next lookup tries again.
        tables.made[slot] = MakeTable(repertoire);
        if (tables.made[slot])
            tables.published[slot].store(tables.made[slot]->data(), std::memory_order_release);
    }
    return tables.made[slot] ? tables.made[slot]->data() : nullptr;
}

// Writers spell the terms loosely ("ISO_IR_100", "iso-ir 100").
std::string Normalised(const char* term, std::size_t length)
{
    std::string out;
    for (std::size_t i = 0; i < length; ++i)
    {
        const char c = term[i];
        if (c == ' ' || c == '_' || c == '-')
            continue;
        // Only a to z are folded, by hand, so the result does not depend on the locale.
        out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return out;
}

} // namespace

const Repertoire& CharacterRepertoires::Ascii()
{
    return kAscii;
}

bool CharacterRepertoires::OfTerm(const char* term, std::size_t length, const Repertoire*& g0, const Repertoire*& g1)
{
    const std::string name = Normalised(term, length);
    if (name.empty())
    {
        g0 = &kAscii;
        g1 = nullptr;
        return true;
    }
    // "ISO_IR 100" arrives as "ISOIR100" and "ISO 2022 IR 100" as "ISO2022IR100"; both leave
    // "100".
    std::string number;
    if (name.compare(0, 5, "ISOIR") == 0)
        number = name.substr(5);
    else if (name.compare(0, 9, "ISO2022IR") == 0)
        number = name.substr(9);
    else
        return false;
    // Compared as text, so an overlong or malformed number simply matches nothing. On false, g0
    // and g1 keep the caller's values.
    for (const Term& known : kTerms)
        if (number == std::to_string(known.registration))
        {
            g0 = known.g0;
            g1 = known.g1;
            return true;
        }
    return false;
}

// intoG1 means something only when the result is not null: some rejected sequences set it and
// others leave it alone.
const Repertoire* CharacterRepertoires::OfEscape(const char* intermediates, std::size_t count, char final, bool& intoG1)
{
    // ESC ( F and ESC ) F: a set of 94 into G0 or G1; ESC - F: a set of 96 into G1; ESC $ F,
    // ESC $ ( F and ESC $ ) F: a set of 94 x 94 into G0, G0 or G1 ("@" is JIS X 0208's first
    // edition, read as its later one).
    if (count == 1 && (intermediates[0] == '(' || intermediates[0] == ')'))
    {
        intoG1 = intermediates[0] == ')';
        switch (final)
        {
        // ASCII and romaji are accepted for G0 only, while katakana may go into either half.
        case 'B':
            return intoG1 ? nullptr : &kAscii;
        case 'J':
            return intoG1 ? nullptr : &kRomaji;
        case 'I':
            return &kKatakana;
        default:
            return nullptr;
        }
    }
    if (count == 1 && intermediates[0] == '-')
    {
        intoG1 = true;
        for (const Repertoire& repertoire : kTabled)
            if (repertoire.shape == Shape::Single96 && repertoire.final == final)
                return &repertoire;
        return nullptr;
    }
    if (count >= 1 && count <= 2 && intermediates[0] == '$')
    {
        intoG1 = count == 2 && intermediates[1] == ')';
        if (count == 2 && intermediates[1] != '(' && intermediates[1] != ')')
            return nullptr;
        // The short form without a bracket exists for these three finals only; JIS X 0212, for
        // one, needs ESC $ ( D.
        if (count == 1 && final != '@' && final != 'A' && final != 'B')
            return nullptr;
        const char named = final == '@' ? 'B' : final;
        for (const Repertoire& repertoire : kTabled)
            if (repertoire.shape == Shape::Double94 && repertoire.final == named)
                return &repertoire;
    }
    return nullptr;
}

char32_t CharacterRepertoires::Character(const Repertoire& repertoire, unsigned char first, unsigned char second)
{
    const unsigned a = first;
    const unsigned b = second;
    switch (repertoire.shape)
    {
    case Shape::Ascii:
        return a >= 0x21 && a <= 0x7E ? a : 0;
    case Shape::Katakana:
        // Consecutive code points: 0x21 gives U+FF61, 0x31 gives U+FF71 and 0x5F gives U+FF9F.
        return a >= 0x21 && a <= 0x5F ? 0xFF61 + (a - 0x21) : 0;
    case Shape::Single96:
        if (a < 0x20 || a > 0x7F)
            return 0;
        // Position 0x69 is index 73, which MakeTable filled from byte 0xA0 + 73 = 0xE9.
        if (const char32_t* table = TableOf(repertoire))
            return table[a - 0x20];
        return 0;
    case Shape::Double94:
        if (a < 0x21 || a > 0x7E || b < 0x21 || b > 0x7E)
            return 0;
        // Rows of 94 cells: the pair 0x30 0x21 is 15 * 94 + 0 = 1410, filled from bytes B0 A1.
        if (const char32_t* table = TableOf(repertoire))
            return table[(a - 0x21) * 94 + (b - 0x21)];
        return 0;
    }
    return 0;
}

} // namespace QevDatapackage
