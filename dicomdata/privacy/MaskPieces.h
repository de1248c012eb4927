#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dicomdata/privacy/PatientPrivacy.h"
#include "foundation/MultiKeySearch.h"
#include "foundation/Romanisation.h"

namespace QevDatapackage
{
namespace PatientPrivacy
{

/// Blanks or punctuation a piece had between two of its key characters.
struct Gap
{
    std::uint32_t at = 0;    // key offset of the character after them
    bool structural = false; // only "^", "=" and "\\", which join a name's parts
    std::u32string separators;
};

/// A key that names the patient.
struct Piece
{
    std::u32string key;
    bool anywhere = false; // masks the word it stands in wherever it stands
    // The script of a Cyrillic or Greek name's letter-for-letter key, 0 for others: ICU's spelling
    // of those letters drops what tells Ю from У and Я from А ("sofa" for Софья), so the piece
    // reads inside words only of its own script, and Latin texts only as whole runs.
    unsigned script = 0;
    std::vector<Gap> gaps;
};

/// Pieces compared with one spelling of a text's key, and the search that finds them all at once.
struct PieceSet
{
    std::vector<Piece> pieces;
    std::unordered_map<std::u32string, std::size_t> byKey;
    VornDicomCommon::MultiKeySearch search;

    /// Adds `piece`, or makes the piece of its key mask wherever it stands when `piece` does.
    void Add(Piece piece);
    /// Makes the search of the pieces added so far.
    void MakeSearch();
    bool IsPiece(const std::u32string& key) const { return byKey.count(key) != 0; }
};

/// What a PatientMask compares texts with, and what it was made of: a mask ICU could not make
/// whole is made again from its values at its next use.
struct MaskPieces
{
    std::vector<std::pair<PatientMask::Adding, std::string>> made;
    PieceSet plain;                       // compared with a text's folded key and its romanised spellings
    PieceSet coarse;                      // the names read coarsely, compared with the text's spellings read so
    std::vector<std::u32string> ownValues; // identifiers too short for a piece: they mask a text that is wholly one
    bool scriptNames = false;             // a name is in Cyrillic or Greek letters: Latin texts are read coarsely too
    bool incomplete = false;              // a piece ICU could not fold: every text is hidden

    /// An incomplete mask made again, once ICU could fold all of it; set once, under its lock.
    struct Again
    {
        Again() = default;
        Again(const Again&) {}
        Again& operator=(const Again&) { return *this; }
        std::mutex mutex;
        std::shared_ptr<const MaskPieces> made;
    };
    mutable Again again;

    bool IsEmpty() const { return plain.pieces.empty() && ownValues.empty() && !incomplete; }
    void MakeSearches()
    {
        plain.MakeSearch();
        coarse.MakeSearch();
    }
};

/// How each kind of value becomes pieces (PatientMask::Adding): a value that is no person name,
/// a person name, an ID, and the birth date as texts write it ("19700101" or "1970-01-01",
/// "01.01.1970" and "01/01/1970"; a value that is no such date as a value).
void AddValuePieces(MaskPieces& mask, const std::string& value);
void AddNamePieces(MaskPieces& mask, const std::string& value);
void AddIdPieces(MaskPieces& mask, const std::string& patientId);
void AddBirthDatePieces(MaskPieces& mask, const std::string& value);

/// The mask of `made`, each value read as UTF-8 and folded now.
std::shared_ptr<const MaskPieces> Made(std::vector<std::pair<PatientMask::Adding, std::string>> made);

/// The spellings of `text`'s key (folded as `folded`) in each romanisation of its Cyrillic or
/// Greek letters that differs from the folded key and from the others; none when it has none.
/// Incomplete, and alone, when ICU could not spell one. `asWritten`, when given, is set when a
/// romanisation read inside words spells it as the folded key does.
std::vector<VornDicomCommon::KeySpelling> Romanised(const std::string& text, const VornDicomCommon::FoldedText& folded,
                                                    bool* asWritten = nullptr);

/// Logs once for each new shortfall of ICU: the mask then hides whole the texts it cannot fold.
void LogShortfall();

/// `text` without the blanks at its ends.
std::string Trimmed(const std::string& text);

} // namespace PatientPrivacy
} // namespace QevDatapackage
