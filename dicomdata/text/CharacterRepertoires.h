#pragma once

#include <cstddef>

namespace QevDatapackage
{

/// The graphic character sets a Specific Character Set can name and ISO 2022 escape sequences
/// designate, with their code tables (made from ICU's converters on first use). Thread-safe.
class CharacterRepertoires
{
public:
    enum class Shape
    {
        Ascii,          // 94 characters; JIS X 0201 romaji too, read as ASCII as every reader does
        Katakana,       // JIS X 0201 katakana: 63 characters
        Single96,       // 96 characters of one byte in G1 (ISO 8859, TIS 620)
        Double94,       // 94 x 94 characters of two bytes (JIS X 0208, JIS X 0212, KS X 1001, GB 2312)
    };

    struct Repertoire
    {
        Shape shape;
        char final;            // of the escape sequences that designate it
        const char* converter; // ICU's name of a converter that reads it (null: computed)
        unsigned char shift;   // that converter's single shift before the two bytes (EUC-JP's 0x8F), or 0
    };

    /// The default repertoire, which G0 holds where nothing else is designated.
    static const Repertoire& Ascii();

    /// The repertoires G0 and G1 start in when a defined term is the first value of (0008,0005),
    /// and the one it adds to the code extensions when it is a later value. The term's blanks,
    /// underscores and hyphens are ignored ("ISO_IR 100", "ISO 2022 IR 100", "ISO-IR 100").
    /// A term that designates nothing into G0 or G1 gives null there. False for a term that names
    /// none of these sets ("ISO_IR 192", "GB18030", a misspelled one).
    static bool OfTerm(const char* term, std::size_t length, const Repertoire*& g0, const Repertoire*& g1);

    /// The repertoire an escape sequence designates, and whether into G1 (else G0): ESC, the
    /// intermediate bytes, then the final byte. Null for one that designates no repertoire here.
    static const Repertoire* OfEscape(const char* intermediates, std::size_t count, char final, bool& intoG1);

    /// The character at one position (Ascii, Katakana, Single96: `first`) or two (Double94) of the
    /// repertoire's code table, each given as the byte that reads it in G0 (0x20 to 0x7F; in G1
    /// the byte less 0x80); 0 where the table has none, or ICU could not make the table (it is
    /// asked again at the next need).
    static char32_t Character(const Repertoire& repertoire, unsigned char first, unsigned char second = 0);
};

} // namespace QevDatapackage
