/*
 * Creates ICU normalizers and transliterators on first use and keeps them in one process-wide
 * object. Each getter returns the held service or tries to make it, and records the outcome in
 * m_lacking, which Shortfall joins into one text. Failures are held as null, so the next call
 * tries again.
 */
#include "foundation/IcuServices.h"

#include "foundation/SpellingRules.h"

namespace VornDicomCommon
{

namespace
{

constexpr std::size_t kCaseFoldingNote = 0;
constexpr std::size_t kDecompositionNote = 1;
constexpr std::size_t kFirstTransliterationNote = 2;

// The order must follow the Transliteration enum, whose values index this table; the assertion
// below checks the count alone, not the order.
const char* const kTransliteratorIds[] = {
    "Greek-Latin",
    "Cyrillic-Latin",
    "Armenian-Latin",
    "Georgian-Latin",
    "Katakana-Hiragana",
    "Latin-ASCII",
    "de-ASCII",
    "Russian-Latin/BGN",
    "Ukrainian-Latin/BGN",
    "Belarusian-Latin/BGN",
    "Bulgarian-Latin/BGN",
    "Serbian-Latin/BGN",
    "Macedonian-Latin/BGN",
    "Greek-Latin/UNGEGN",
    "Greek-Latin/BGN",
    // Named for the log; made from SpellingRules.
    "Russian-Latin/French",
    "Russian-Latin/German",
    "Russian-Latin/Scholarly",
    "Russian-Latin/English",
    "Bulgarian-Latin/Streamlined",
    "Macedonian-Latin/Official",
    "Serbian-Latin/English",
    "Greek-Latin/Greeklish",
    "Greek-Latin/GreeklishVisual",
};
// Ids from here on are not looked up in ICU; their distance from this index selects the rules, so
// RussianFrench uses SpellingRules(0).
constexpr std::size_t kFirstFromRules = static_cast<std::size_t>(IcuServices::Transliteration::RussianFrench);
static_assert(sizeof(kTransliteratorIds) / sizeof(kTransliteratorIds[0]) ==
                  static_cast<std::size_t>(IcuServices::Transliteration::Count),
              "an ICU id for each transliteration");

} // namespace

IcuServices& IcuServices::Instance()
{
    static IcuServices services;
    return services;
}

void IcuServices::Note(std::size_t what, const char* name, bool had, UErrorCode status)
{
    // A later success overwrites the old reason with an empty string, which removes it from
    // Shortfall.
    m_lacking[what] = had ? std::string() : std::string(name) + " (" + u_errorName(status) + ")";
}

const icu::Normalizer2* IcuServices::Normalizer(const icu::Normalizer2*& held, Getter get, std::size_t note,
                                                const char* name)
{
    if (!held)
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* made = get(status);
        // The normalizer is a shared instance owned by ICU, so a plain pointer is kept and never
        // deleted.
        held = U_SUCCESS(status) ? made : nullptr;
        Note(note, name, held != nullptr, status);
    }
    return held;
}

const icu::Normalizer2* IcuServices::CaseFolding()
{
    return Normalizer(m_caseFolding, icu::Normalizer2::getNFKCCasefoldInstance, kCaseFoldingNote,
                      "the NFKC case-folding normalizer");
}

const icu::Normalizer2* IcuServices::Decomposition()
{
    return Normalizer(m_decomposition, icu::Normalizer2::getNFDInstance, kDecompositionNote, "the NFD normalizer");
}

icu::Transliterator* IcuServices::Transliterator(Transliteration transliteration)
{
    const auto index = static_cast<std::size_t>(transliteration);
    std::unique_ptr<icu::Transliterator>& made = m_transliterators[index];
    if (!made)
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString id(kTransliteratorIds[index], -1, US_INV);
        if (index < kFirstFromRules)
            made.reset(icu::Transliterator::createInstance(id, UTRANS_FORWARD, status));
        else
        {
            UParseError error;
            made.reset(icu::Transliterator::createFromRules(
                id, icu::UnicodeString::fromUTF8(SpellingRules(index - kFirstFromRules)), UTRANS_FORWARD, error,
                status));
        }
        // An object delivered along with a failure status is dropped, so the null pointer triggers
        // a new attempt at the next call.
        if (U_FAILURE(status))
            made.reset();
        Note(kFirstTransliterationNote + index,
             (std::string("the transliterator ") + kTransliteratorIds[index]).c_str(), made != nullptr, status);
    }
    // Ownership stays here; callers must not delete the pointer and should use it only while they
    // hold the lock.
    return made.get();
}

std::string IcuServices::Shortfall()
{
    // Takes the mutex itself, so a thread still holding Lock() must release it first: std::mutex
    // cannot be locked twice by one thread.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string shortfall;
    for (const std::string& lacking : m_lacking)
        if (!lacking.empty())
            shortfall += (shortfall.empty() ? "" : "; ") + lacking;
    return shortfall;
}

} // namespace VornDicomCommon
