#pragma once

#include <string>

namespace QevDatapackage
{

/// The text of an element whose value follows the Specific Character Set (PN, LO, SH, LT...), as
/// UTF-8: as the dataset's declared set reads it, else each byte that is not UTF-8 as
/// Windows-1252 (VornDicomCommon::AsUtf8), as old media wrote names without declaring a set.
/// Every set a dataset may declare is read: UTF-8, GB18030 and GBK whole, and the single-byte
/// sets and ISO 2022's code extensions (Latin, Cyrillic, Arabic, Greek, Hebrew, Thai, Japanese
/// JIS X 0201, 0208 and 0212, Korean KS X 1001, Chinese GB 2312) by their escape sequences, with
/// ICU's code tables (CharacterRepertoires). A byte the sets in force do not read is read as
/// Windows-1252 too, so no byte of a text is lost or becomes U+FFFD; an escape sequence of a set
/// unknown here shows as U+FFFD. Thread-safe.
class CharacterSetText
{
public:
    /// `characterSets`: all values of (0008,0005) separated by "\", empty when there is none.
    static std::string ToUtf8(const std::string& characterSets, const std::string& text);
    /// Whether texts of a dataset declaring `characterSets` are UTF-8 (no set, or ISO_IR 192 first).
    static bool IsUtf8(const std::string& characterSets);
};

} // namespace QevDatapackage
