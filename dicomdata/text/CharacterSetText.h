#pragma once

#include <string>

namespace QevDatapackage
{

/// The text of an element whose value follows the Specific Character Set (PN, LO, SH, LT...), as
/// UTF-8: as the dataset's declared set reads it (DCMTK converts; the single-byte sets and the
/// Japanese code extensions the toolkit lacks are read here), else each byte that is not UTF-8
/// as Windows-1252 (VornDicomCommon::AsUtf8), as old media wrote names without declaring a set.
/// Bytes a declared single-byte set does not map become U+FFFD. Thread-safe.
class CharacterSetText
{
public:
    /// `characterSets`: all values of (0008,0005) separated by "\", empty when there is none.
    static std::string ToUtf8(const std::string& characterSets, const std::string& text);
    /// Whether texts of a dataset declaring `characterSets` are UTF-8 (no set, or ISO_IR 192 first).
    static bool IsUtf8(const std::string& characterSets);
};

} // namespace QevDatapackage
