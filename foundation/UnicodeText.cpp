#include "foundation/UnicodeText.h"

#include "foundation/IcuServices.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace VornDicomCommon
{

namespace
{

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kTatweel = 0x0640; // stretches Arabic letters; a reader does not weigh it
// Spacing modifier letters: apostrophes, primes and signs of pronunciation a reader reads past.
constexpr UChar32 kModifiersFirst = 0x02B0;
constexpr UChar32 kModifiersLast = 0x02FF;

// What a Greek letter is to the one before or after it: ICU spells an upsilon after alpha,
// epsilon or omicron "u" ("ου" as "ou"), elsewhere "y".
enum class GreekLetter : char
{
    Other,
    VowelBeforeU, // alpha, epsilon, omicron
    Upsilon,
};

// One character as the texts it stands in need it.
struct CharacterFold
{
    RunClass run;
    std::u32string key;
    std::u32string spelled; // the key with umlauts spelled out, where it differs
    GreekLetter greek = GreekLetter::Other;
    bool complete = true; // false: a service of ICU its keys need could not be had
};

bool IsUnspaced(UChar32 character)
{
    static constexpr UScriptCode kUnspaced[] = {USCRIPT_HAN,  USCRIPT_HIRAGANA, USCRIPT_KATAKANA, USCRIPT_HANGUL,
                                                USCRIPT_THAI, USCRIPT_LAO,      USCRIPT_KHMER,    USCRIPT_MYANMAR};
    return std::any_of(std::begin(kUnspaced), std::end(kUnspaced),
                       [character](UScriptCode script) { return uscript_hasScript(character, script); });
}

RunClass ClassifyWithIcu(UChar32 character, bool& complete)
{
    RunClass run;
    if (u_hasBinaryProperty(character, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || character == kTatweel)
    {
        run.invisible = true;
        return run;
    }
    const std::uint32_t category = U_MASK(u_charType(character));
    const bool letter = (category & U_GC_L_MASK) != 0;
    run.number = (category & U_GC_N_MASK) != 0;
    run.mark = (category & U_GC_M_MASK) != 0;
    if (!letter && !run.number && !run.mark)
        return run;
    run.word = IsUnspaced(character) ? WordClass::Unspaced : WordClass::Spaced;
    run.upper = (category & (U_GC_LU_MASK | U_GC_LT_MASK)) != 0;
    if (letter)
    {
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(character, &status);
        if (U_FAILURE(status))
            complete = false;
        else if (script != USCRIPT_COMMON && script != USCRIPT_INHERITED)
            run.script = static_cast<unsigned>(script);
    }
    return run;
}

// Marks a reader reads past: accents above, below and through a letter, Hebrew and Arabic vowel
// points, enclosing circles. Those that are letters or vowels of their script (kana's voicing,
// Indic nuktas and viramas, Thai and Lao vowels and tones) stay.
bool IsAccent(UChar32 character)
{
    if (u_charType(character) == U_ENCLOSING_MARK)
        return true;
    const int combiningClass = u_getCombiningClass(character);
    return combiningClass == 1 || (combiningClass >= 10 && combiningClass <= 35) || combiningClass >= 200;
}

// Folds characters with the ICU services (IcuServices) under their lock. A service ICU cannot
// give leaves every character that needed it folded incomplete.
class Folding
{
public:
    using Transliteration = IcuServices::Transliteration;

    static CharacterFold Fold(UChar32 character)
    {
        IcuServices& services = IcuServices::Instance();
        const std::unique_lock<std::mutex> lock = services.Lock();
        Folding folding(services);
        CharacterFold fold;
        fold.run = ClassifyWithIcu(character, fold.complete);
        if (fold.run.invisible)
            return fold;
        fold.key = folding.Key(character, false, fold.complete, &fold.greek);
        if (fold.run.word == WordClass::None && !fold.key.empty())
        {
            // A symbol that is letters or digits in another shape: "Ⓢ", "①", "½".
            fold.run.word = IsUnspaced(static_cast<UChar32>(fold.key[0])) ? WordClass::Unspaced : WordClass::Spaced;
            fold.run.number = std::all_of(fold.key.begin(), fold.key.end(), [](char32_t c) { return c <= '9'; });
        }
        if (character == U'\u0110' || character == U'\u0111')
            fold.spelled = U"dj"; // Serbian and Croatian Đ, written DJ where the letter is lacking
        else if (uscript_hasScript(character, USCRIPT_LATIN))
        {
            std::u32string spelled = folding.Key(character, true, fold.complete, nullptr);
            if (spelled != fold.key)
                fold.spelled = std::move(spelled);
        }
        return fold;
    }

private:
    explicit Folding(IcuServices& services) : m_services(services) {}

    // Runs `transliteration` over `text`; false when it cannot be had or fails.
    bool Transliterate(Transliteration transliteration, icu::UnicodeString& text)
    {
        icu::Transliterator* transliterator = m_services.Transliterator(transliteration);
        if (!transliterator)
            return false;
        transliterator->transliterate(text);
        return !text.isBogus();
    }

    // NFKC with case folding (which drops default-ignorable characters), then decomposed with
    // its accents dropped.
    icu::UnicodeString FoldedWithoutAccents(const icu::UnicodeString& text, bool& complete)
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* caseFolding = m_services.CaseFolding();
        icu::UnicodeString folded = caseFolding ? caseFolding->normalize(text, status) : text;
        if (!caseFolding || U_FAILURE(status))
        {
            complete = false;
            folded = text;
        }
        status = U_ZERO_ERROR;
        const icu::Normalizer2* decomposition = m_services.Decomposition();
        icu::UnicodeString decomposed = decomposition ? decomposition->normalize(folded, status) : folded;
        if (!decomposition || U_FAILURE(status))
        {
            complete = false;
            decomposed = folded;
        }
        icu::UnicodeString kept;
        for (int32_t at = 0; at < decomposed.length();)
        {
            const UChar32 c = decomposed.char32At(at);
            at += U16_LENGTH(c);
            if (!IsAccent(c))
                kept.append(c);
        }
        if (kept.isBogus())
            complete = false;
        return kept;
    }

    static bool ToAscii(UScriptCode script, Transliteration& transliteration)
    {
        switch (script)
        {
        case USCRIPT_GREEK:
            transliteration = Transliteration::Greek;
            return true;
        case USCRIPT_CYRILLIC:
            transliteration = Transliteration::Cyrillic;
            return true;
        case USCRIPT_ARMENIAN:
            transliteration = Transliteration::Armenian;
            return true;
        case USCRIPT_GEORGIAN:
            transliteration = Transliteration::Georgian;
            return true;
        default:
            return false;
        }
    }

    std::u32string Key(UChar32 character, bool spellUmlauts, bool& complete, GreekLetter* greek)
    {
        icu::UnicodeString text(character);
        bool latin = false;
        if (spellUmlauts && !Transliterate(Transliteration::German, text))
        {
            complete = false;
            text = icu::UnicodeString(character);
        }
        text = FoldedWithoutAccents(text, complete);
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = text.isEmpty() ? USCRIPT_COMMON : uscript_getScript(text.char32At(0), &status);
        if (U_FAILURE(status))
            complete = false;
        if (greek && script == USCRIPT_GREEK)
        {
            const UChar32 letter = text.char32At(0);
            *greek = letter == U'\u03C5'                                                 ? GreekLetter::Upsilon
                     : letter == U'\u03B1' || letter == U'\u03B5' || letter == U'\u03BF' ? GreekLetter::VowelBeforeU
                                                                                         : GreekLetter::Other;
        }
        Transliteration alphabet = Transliteration::Count;
        if (ToAscii(script, alphabet))
        {
            latin = Transliterate(alphabet, text);
            complete = complete && latin;
        }
        else if (script == USCRIPT_LATIN)
            latin = true;
        else if (script == USCRIPT_KATAKANA)
        {
            if (Transliterate(Transliteration::Kana, text))
                text = FoldedWithoutAccents(text, complete);
            else
                complete = false;
        }
        if (latin)
        {
            if (!Transliterate(Transliteration::Ascii, text))
                complete = false;
            text = FoldedWithoutAccents(text, complete);
        }

        std::u32string key;
        for (int32_t at = 0; at < text.length();)
        {
            const UChar32 c = text.char32At(at);
            at += U16_LENGTH(c);
            const std::uint32_t category = U_MASK(u_charType(c));
            if (category & U_GC_ND_MASK)
                key.push_back(U'0' + static_cast<char32_t>(u_charDigitValue(c)));
            else if ((latin && c >= 0x80) || (c >= kModifiersFirst && c <= kModifiersLast))
                continue; // an apostrophe, a prime or an ayin written as a letter
            else if (category & (U_GC_L_MASK | U_GC_N_MASK | U_GC_M_MASK))
                key.push_back(static_cast<char32_t>(c));
        }
        return key;
    }

    IcuServices& m_services;
};

RunClass AsciiClass(char32_t character)
{
    RunClass run;
    const bool digit = character >= '0' && character <= '9';
    const bool upper = character >= 'A' && character <= 'Z';
    const bool letter = upper || (character >= 'a' && character <= 'z');
    if (digit || letter)
        run.word = WordClass::Spaced;
    run.number = digit;
    run.upper = upper;
    run.script = letter ? static_cast<unsigned>(USCRIPT_LATIN) : 0;
    return run;
}

char32_t AsciiKey(char32_t character)
{
    if (character >= 'A' && character <= 'Z')
        return character + ('a' - 'A');
    if ((character >= 'a' && character <= 'z') || (character >= '0' && character <= '9'))
        return character;
    return 0;
}

// Folds of the characters this thread has met; a text keeps to a few scripts. A text of every
// character there is cannot make it grow without bound. An incomplete fold is kept only for the
// text at hand (`incomplete`, cleared with each text), so that ICU is asked once for each of its
// characters and again for the next text.
const CharacterFold& FoldOf(char32_t character, std::unordered_map<char32_t, CharacterFold>& incomplete)
{
    constexpr std::size_t kMostKept = 1 << 16;
    thread_local std::unordered_map<char32_t, CharacterFold> folds;
    const auto found = folds.find(character);
    if (found != folds.end())
        return found->second;
    const auto missing = incomplete.find(character);
    if (missing != incomplete.end())
        return missing->second;
    CharacterFold fold = Folding::Fold(static_cast<UChar32>(character));
    if (!fold.complete)
        return incomplete.emplace(character, std::move(fold)).first->second;
    if (folds.size() >= kMostKept)
        folds.clear();
    return folds.emplace(character, std::move(fold)).first->second;
}

// Incomplete folds for the text being folded on this thread.
std::unordered_map<char32_t, CharacterFold>& IncompleteFolds()
{
    thread_local std::unordered_map<char32_t, CharacterFold> incomplete;
    return incomplete;
}

// The key of a character in its text. ICU spells an upsilon after alpha, epsilon or omicron "u"
// ("ου" as "ou"), which one character at a time it cannot see. `vowelBefore` carries what the
// last letter was; marks and invisible characters leave it.
const std::u32string& KeyInContext(const CharacterFold& fold, const std::u32string& key, bool& vowelBefore)
{
    static const std::u32string kU = U"u";
    const bool after = vowelBefore;
    if (!fold.run.invisible && !fold.run.mark)
        vowelBefore = fold.greek == GreekLetter::VowelBeforeU;
    return after && fold.greek == GreekLetter::Upsilon && key == U"y" ? kU : key;
}

bool IsReorderedMark(char32_t character)
{
    return character >= 0x300 && u_getCombiningClass(static_cast<UChar32>(character)) != 0;
}

// Puts each run of marks of the key in canonical order (a stable sort by combining class), as
// NFD does: marks of two characters may come in either order. `source` and `keyBegin` follow.
void OrderMarks(std::u32string& key, std::vector<std::uint32_t>* source, std::vector<std::uint32_t>* keyBegin)
{
    const auto classOf = [](char32_t c) { return u_getCombiningClass(static_cast<UChar32>(c)); };
    for (std::size_t at = 0; at < key.size();)
    {
        if (!IsReorderedMark(key[at]))
        {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < key.size() && IsReorderedMark(key[end]))
            ++end;
        bool ordered = true;
        for (std::size_t k = at + 1; k < end && ordered; ++k)
            ordered = classOf(key[k - 1]) <= classOf(key[k]);
        if (!ordered)
        {
            for (std::size_t i = at + 1; i < end; ++i)
                for (std::size_t k = i; k > at && classOf(key[k - 1]) > classOf(key[k]); --k)
                {
                    std::swap(key[k], key[k - 1]);
                    if (source)
                        std::swap((*source)[k], (*source)[k - 1]);
                }
            // No character begins inside a run whose marks were mixed.
            if (keyBegin)
                for (std::uint32_t& begin : *keyBegin)
                    if (begin > at && begin < end)
                        begin = static_cast<std::uint32_t>(at);
        }
        at = end;
    }
}

// UTF-8 of each byte from 0x80 as Windows-1252 reads it, from ICU's converter; Latin-1 where it
// cannot read one.
const std::array<std::string, 128>& Windows1252()
{
    static const std::array<std::string, 128> upper = [] {
        std::array<std::string, 128> made;
        for (std::size_t b = 0; b < made.size(); ++b)
        {
            const char byte = static_cast<char>(0x80 + b);
            const icu::UnicodeString read(&byte, 1, "windows-1252");
            if (read.isBogus() || read.length() != 1)
                icu::UnicodeString(static_cast<UChar32>(0x80 + b)).toUTF8String(made[b]);
            else
                read.toUTF8String(made[b]);
        }
        return made;
    }();
    return upper;
}

} // namespace

std::string AsUtf8(const std::string& text)
{
    if (IsAscii(text))
        return text;
    std::string read;
    std::size_t kept = 0; // bytes up to here are in `read`
    for (std::size_t at = 0; at < text.size();)
    {
        const std::size_t start = at;
        char32_t character = 0;
        if (DecodeUtf8(text, at, character))
            continue;
        if (read.empty())
            read.reserve(text.size() + text.size() / 2);
        read.append(text, kept, start - kept);
        for (std::size_t b = start; b < at; ++b)
            read += Windows1252()[static_cast<unsigned char>(text[b]) - 0x80];
        kept = at;
    }
    if (kept == 0)
        return text;
    read.append(text, kept, std::string::npos);
    return read;
}

bool IsAscii(std::string_view text)
{
    const char* at = text.data();
    const char* end = at + text.size();
    for (; end - at >= 8; at += 8)
    {
        std::uint64_t word = 0;
        std::memcpy(&word, at, sizeof(word));
        if (word & 0x8080808080808080ull)
            return false;
    }
    for (; at < end; ++at)
        if (static_cast<unsigned char>(*at) >= 0x80)
            return false;
    return true;
}

bool DecodeUtf8(const std::string& text, std::size_t& at, char32_t& character)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t size = text.size();
    UChar32 c = 0;
    U8_NEXT(bytes, at, size, c);
    if (c < 0)
    {
        character = kReplacementCharacter;
        return false;
    }
    character = static_cast<char32_t>(c);
    return true;
}

std::string FoldingShortfall()
{
    return IcuServices::Instance().Shortfall();
}

bool IsHebrewOrArabic(const RunClass& run)
{
    return run.script == static_cast<unsigned>(USCRIPT_HEBREW) || run.script == static_cast<unsigned>(USCRIPT_ARABIC);
}

RunClass RunClassOf(char32_t character)
{
    if (character < 0x80)
        return AsciiClass(character);
    std::unordered_map<char32_t, CharacterFold> incomplete;
    return FoldOf(character, incomplete).run;
}

WordClass WordClassOf(char32_t character)
{
    return RunClassOf(character).word;
}

FoldedText Fold(const std::string& text)
{
    FoldedText folded;
    folded.characters.reserve(text.size());
    folded.classes.reserve(text.size());
    folded.offsets.reserve(text.size() + 1);
    folded.keyBegin.reserve(text.size() + 1);
    folded.key.reserve(text.size());
    folded.source.reserve(text.size());
    bool marks = false;
    bool vowelBefore = false;
    std::unordered_map<char32_t, CharacterFold>& incomplete = IncompleteFolds();
    incomplete.clear();
    for (std::size_t at = 0; at < text.size();)
    {
        const auto index = static_cast<std::uint32_t>(folded.characters.size());
        folded.offsets.push_back(static_cast<std::uint32_t>(at));
        folded.keyBegin.push_back(static_cast<std::uint32_t>(folded.key.size()));
        char32_t character = 0;
        DecodeUtf8(text, at, character);
        folded.characters.push_back(character);
        if (character < 0x80)
        {
            vowelBefore = false;
            folded.classes.push_back(AsciiClass(character));
            if (const char32_t k = AsciiKey(character))
            {
                folded.key.push_back(k);
                folded.source.push_back(index);
            }
            continue;
        }
        const CharacterFold& fold = FoldOf(character, incomplete);
        const std::u32string& key = KeyInContext(fold, fold.key, vowelBefore);
        folded.complete = folded.complete && fold.complete;
        folded.classes.push_back(fold.run);
        folded.key += key;
        folded.source.insert(folded.source.end(), key.size(), index);
        marks = marks || std::any_of(key.begin(), key.end(), IsReorderedMark);
    }
    folded.offsets.push_back(static_cast<std::uint32_t>(text.size()));
    folded.keyBegin.push_back(static_cast<std::uint32_t>(folded.key.size()));
    if (marks)
        OrderMarks(folded.key, &folded.source, &folded.keyBegin);
    return folded;
}

std::u32string FoldedKey(const std::string& text, Spelling spelling, KeyFacts* facts)
{
    std::u32string key;
    key.reserve(text.size());
    bool marks = false;
    bool vowelBefore = false;
    std::unordered_map<char32_t, CharacterFold>& incomplete = IncompleteFolds();
    incomplete.clear();
    for (std::size_t at = 0; at < text.size();)
    {
        char32_t character = 0;
        DecodeUtf8(text, at, character);
        if (character < 0x80)
        {
            vowelBefore = false;
            if (const char32_t k = AsciiKey(character))
                key.push_back(k);
            continue;
        }
        const CharacterFold& fold = FoldOf(character, incomplete);
        if (facts)
        {
            facts->complete = facts->complete && fold.complete;
            facts->cyrillicOrGreek =
                facts->cyrillicOrGreek || fold.run.script == USCRIPT_CYRILLIC || fold.run.script == USCRIPT_GREEK;
        }
        const std::u32string& part = KeyInContext(
            fold, spelling == Spelling::UmlautsSpelledOut && !fold.spelled.empty() ? fold.spelled : fold.key,
            vowelBefore);
        key += part;
        marks = marks || std::any_of(part.begin(), part.end(), IsReorderedMark);
    }
    if (marks)
        OrderMarks(key, nullptr, nullptr);
    return key;
}

} // namespace VornDicomCommon
