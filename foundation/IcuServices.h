#pragma once

#include <unicode/normalizer2.h>
#include <unicode/translit.h>

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace VornDicomCommon
{

/// The services of ICU behind the folded keys (UnicodeText) and the romanised ones (Romanisation):
/// two normalizers and the transliterators, each made on its first need. One that ICU cannot make
/// is asked for again at its next need, so a shortage of memory costs the texts folded meanwhile
/// (they fold incomplete and Hide Patient Data hides them whole), not the rest of the run. ICU
/// itself keeps a failure of its own first setup (its normalizer data, its list of
/// transliterators) for the whole process; what it makes after that can be asked for again.
/// Every call but Shortfall needs the lock (Lock()) held: ICU's transliterators are not used by
/// two threads at once.
class IcuServices
{
public:
    enum class Transliteration : std::size_t
    {
        Greek,
        Cyrillic,
        Armenian,
        Georgian,
        Kana,   // katakana as hiragana
        Ascii,  // Latin letters without accents
        German, // umlauts spelled out
        RussianBgn,
        UkrainianBgn,
        BelarusianBgn,
        BulgarianBgn,
        SerbianBgn,
        MacedonianBgn,
        GreekUngegn,
        GreekBgn,
        // Made from rules of their own (SpellingRules), in this order:
        RussianFrench,
        RussianGerman,
        RussianScholarly,
        RussianEnglish,
        BulgarianStreamlined,
        MacedonianOfficial,
        SerbianLatin,
        GreekGreeklish,
        GreekVisual,
        Count,
    };

    static IcuServices& Instance();

    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(m_mutex); }

    /// NFKC with case folding; null while ICU cannot give it.
    const icu::Normalizer2* CaseFolding();
    /// NFD; null while ICU cannot give it.
    const icu::Normalizer2* Decomposition();
    /// Null while ICU cannot make it.
    icu::Transliterator* Transliterator(Transliteration transliteration);

    /// What ICU could not give at its last asking, with its reasons; empty while nothing is lacking.
    std::string Shortfall();

private:
    static constexpr std::size_t kTransliterations = static_cast<std::size_t>(Transliteration::Count);

    IcuServices() = default;
    using Getter = const icu::Normalizer2* (*)(UErrorCode&);
    const icu::Normalizer2* Normalizer(const icu::Normalizer2*& held, Getter get, std::size_t note, const char* name);
    /// Notes what `what` lacks now (a failure) or lacks no more.
    void Note(std::size_t what, const char* name, bool had, UErrorCode status);

    std::mutex m_mutex;
    const icu::Normalizer2* m_caseFolding = nullptr;
    const icu::Normalizer2* m_decomposition = nullptr;
    std::array<std::unique_ptr<icu::Transliterator>, kTransliterations> m_transliterators;
    // What each service lacks: the two normalizers, then the transliterators; empty when nothing.
    std::array<std::string, kTransliterations + 2> m_lacking;
};

} // namespace VornDicomCommon
