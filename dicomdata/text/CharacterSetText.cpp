#include "dcmtk/config/osconfig.h"

#include "dicomdata/text/CharacterSetText.h"

#include "dicomdata/text/SingleByteCharacterSets.h"
#include "foundation/StringUtility.h"
#include "foundation/UnicodeText.h"

#include "dcmtk/dcmdata/dcspchrs.h"

#include <iconv.h>

namespace QevDatapackage
{

namespace
{

bool IconvToUtf8(const char* from, const std::string& text, std::string& out)
{
    iconv_t converter = iconv_open("UTF-8", from);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string input = text;
    std::string output(text.size() * 4 + 16, '\0');
    char* in = input.data();
    std::size_t inLeft = input.size();
    char* outPtr = output.data();
    std::size_t outLeft = output.size();
    const std::size_t result = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(converter);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0)
        return false;
    output.resize(output.size() - outLeft);
    out = std::move(output);
    return true;
}

} // namespace

bool CharacterSetText::IsUtf8(const std::string& characterSets)
{
    // Only the first value decides. An empty first value with code extensions behind it
    // ("\ISO 2022 IR 87") is a set too.
    if (characterSets.empty())
        return true;
    return characterSets.substr(0, characterSets.find('\\')).find("ISO_IR 192") != std::string::npos;
}

std::string CharacterSetText::ToUtf8(const std::string& characterSets, const std::string& text)
{
    if (IsUtf8(characterSets) || text.empty())
        return VornDicomCommon::AsUtf8(text);
    // ISO 2022 switches character sets by escape sequences of ASCII bytes.
    if (VornDicomCommon::IsAscii(text) && text.find('\x1B') == std::string::npos)
        return text;
    std::string decoded;
    if (SingleByteCharacterSets::ToUtf8(characterSets, text, decoded))
        return VornDicomCommon::Utf8ToAnsi(decoded);
    DcmSpecificCharacterSet converter;
    OFString converted;
    if (converter.selectCharacterSet(characterSets.c_str()).good() &&
        converter.convertString(text.c_str(), converted, "\\^=").good())
        return VornDicomCommon::Utf8ToAnsi(std::string(converted.c_str(), converted.length()));
    // Debian's iconv-based DCMTK lacks the JIS code extensions, but iconv itself reads them.
    if (characterSets.find("ISO 2022 IR 87") != std::string::npos ||
        characterSets.find("ISO 2022 IR 159") != std::string::npos)
    {
        std::string utf8;
        if (IconvToUtf8("ISO-2022-JP-2", text, utf8))
            return VornDicomCommon::Utf8ToAnsi(utf8);
    }
    // A set the toolkit cannot read, or bytes it cannot read in it.
    return VornDicomCommon::AsUtf8(text);
}

} // namespace QevDatapackage
