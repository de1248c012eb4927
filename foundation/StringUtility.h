#pragma once

#include <string>
#include <vector>

namespace VornDicomCommon
{

/// The maximal runs of `text` that hold none of the characters of `delimiters`, in order.
/// Leading, trailing and repeated delimiters give no empty tokens.
std::vector<std::string> SplitString(const std::string& text, const std::string& delimiters);

/// Text stays UTF-8 here (no code-page step); invalid UTF-8 becomes U+FFFD so the display never gets broken bytes.
std::string Utf8ToAnsi(const std::string& text);

} // namespace VornDicomCommon
