#pragma once

#include <string>

namespace QevDatapackage
{

/// Text in the single-byte repertoires a Specific Character Set can name (ISO_IR 6, 13, 100, 101,
/// 109, 110, 126, 127, 138, 144, 148, 166, 203), with or without ISO 2022 code extensions, as
/// UTF-8. The toolkit refuses a lone "ISO 2022 IR n" and knows no Latin-9, so these are decoded
/// here. Thread-safe.
class SingleByteCharacterSets
{
public:
    /// `specificCharacterSet` holds all values of (0008,0005) separated by "\". False, `out`
    /// untouched, when a value names a multi-byte repertoire (ISO_IR 192, GB18030, the Japanese,
    /// Korean and Chinese ISO 2022 sets) or nothing known. Bytes no active repertoire maps become
    /// U+FFFD. At each delimiter (CR, LF, FF, TAB, "\", "^", "=") the repertoires of the first value
    /// are active again, as code extensions require.
    static bool ToUtf8(const std::string& specificCharacterSet, const std::string& text, std::string& out);
};

} // namespace QevDatapackage
