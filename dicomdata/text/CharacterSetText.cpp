#include "dicomdata/text/CharacterSetText.h"

#include "dicomdata/text/CharacterRepertoires.h"
#include "foundation/UnicodeText.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>

namespace QevDatapackage
{

namespace
{

using Repertoire = CharacterRepertoires::Repertoire;
using Shape = CharacterRepertoires::Shape;

constexpr unsigned char kEscape = 0x1B;
constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t character)
{
    char bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(character));
    out.append(bytes, static_cast<std::size_t>(length));
}

// A byte that no repertoire in force reads is read as where no set is declared: a writer wrote
// Windows-1252 or Latin-1 under another set, or left out an escape. Every byte so has a reading,
// the name's and the texts' alike, and nothing becomes U+FFFD.
void AppendUnread(std::string& out, unsigned char byte)
{
    out += VornDicomCommon::AsUtf8(std::string(1, static_cast<char>(byte)));
}

std::string Trimmed(const std::string& value)
{
    const std::string::size_type first = value.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return value.substr(first, value.find_last_not_of(' ') - first + 1);
}

std::string FirstValue(const std::string& characterSets)
{
    return Trimmed(characterSets.substr(0, characterSets.find('\\')));
}

// What the values of (0008,0005) make of the code extensions: G0 and G1 at the start of the
// text and after each delimiter, and the repertoire of the upper half where nothing is in G1.
struct CodeExtensions
{
    const Repertoire* g0 = &CharacterRepertoires::Ascii();
    const Repertoire* g1 = nullptr;
    const Repertoire* spareG1 = nullptr;
};

// False when the first value names no repertoire read here: G0 is then ASCII, and G1 empty.
bool ParseCodeExtensions(const std::string& characterSets, CodeExtensions& extensions)
{
    bool firstKnown = false;
    std::string::size_type start = 0;
    for (bool first = true;; first = false)
    {
        const std::string::size_type end = characterSets.find('\\', start);
        const std::string value = Trimmed(characterSets.substr(start, end == std::string::npos ? end : end - start));
        const Repertoire* g0 = nullptr;
        const Repertoire* g1 = nullptr;
        // A later value names a set the text may switch to; one not read here is let be.
        if (CharacterRepertoires::OfTerm(value.data(), value.size(), g0, g1))
        {
            if (first)
            {
                firstKnown = true;
                // A text starts with one byte to a character below 0x80, even where the first
                // value names a set of two.
                if (g0 && g0->shape != Shape::Double94)
                    extensions.g0 = g0;
                extensions.g1 = g1;
            }
            // A writer that left out the escape of the first set of the upper half it declared
            // meant that one ("ISO 2022 IR 6\ISO 2022 IR 100" and Latin-1 bytes).
            if (!extensions.spareG1)
                extensions.spareG1 = g1;
        }
        if (end == std::string::npos)
            return firstKnown;
        start = end + 1;
    }
}

// The code extension technique of ISO 2022 as DICOM uses it: escape sequences designate
// repertoires into G0 (the bytes below 0x80) and G1 (those above), and at each control character
// and delimiter ("\", and the "^" and "=" of a person name) those of the first value are in force
// again, so each component of a name starts in them.
std::string Iso2022ToUtf8(const CodeExtensions& extensions, const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    const Repertoire* g0 = extensions.g0;
    const Repertoire* g1 = extensions.g1;
    const std::size_t size = text.size();
    const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    for (std::size_t at = 0; at < size;)
    {
        const unsigned char c = byte(at);
        if (c == kEscape)
        {
            // ESC, intermediate bytes (0x20 to 0x2F), a final byte (0x30 to 0x7E).
            std::size_t final = at + 1;
            while (final < size && byte(final) >= 0x20 && byte(final) <= 0x2F)
                ++final;
            if (final < size && byte(final) >= 0x30 && byte(final) <= 0x7E)
            {
                bool intoG1 = false;
                if (const Repertoire* designated =
                        CharacterRepertoires::OfEscape(text.data() + at + 1, final - at - 1, text[final], intoG1))
                    (intoG1 ? g1 : g0) = designated;
                else
                    AppendUtf8(out, kReplacement); // a set no reader here knows: the bytes after it read as before
                at = final + 1;
            }
            else
            {
                AppendUtf8(out, kReplacement);
                ++at;
            }
            continue;
        }
        if (c < 0x20 || c == 0x7F)
        {
            out.push_back(static_cast<char>(c));
            g0 = extensions.g0;
            g1 = extensions.g1;
            ++at;
            continue;
        }
        if (c < 0x80)
        {
            if (c != ' ' && g0->shape == Shape::Double94)
            {
                // Bytes below 0x80 in pairs: "^", "=" and "\" here are halves of characters.
                const char32_t read = at + 1 < size && byte(at + 1) < 0x80
                                          ? CharacterRepertoires::Character(*g0, c, byte(at + 1))
                                          : char32_t(0);
                if (read)
                {
                    AppendUtf8(out, read);
                    at += 2;
                    continue;
                }
            }
            else if (c != ' ' && g0->shape == Shape::Katakana)
            {
                if (const char32_t read = CharacterRepertoires::Character(*g0, c))
                {
                    AppendUtf8(out, read);
                    ++at;
                    continue;
                }
            }
            else if (c == '\\' || c == '^' || c == '=')
            {
                g0 = extensions.g0;
                g1 = extensions.g1;
            }
            out.push_back(static_cast<char>(c));
            ++at;
            continue;
        }
        const Repertoire* upper = g1 ? g1 : extensions.spareG1;
        if (upper && upper->shape == Shape::Double94)
        {
            const char32_t read = at + 1 < size && byte(at + 1) >= 0x80
                                      ? CharacterRepertoires::Character(*upper, static_cast<unsigned char>(c - 0x80),
                                                                        static_cast<unsigned char>(byte(at + 1) - 0x80))
                                      : char32_t(0);
            if (read)
            {
                AppendUtf8(out, read);
                at += 2;
                continue;
            }
        }
        else if (upper)
        {
            if (const char32_t read = CharacterRepertoires::Character(*upper, static_cast<unsigned char>(c - 0x80)))
            {
                AppendUtf8(out, read);
                ++at;
                continue;
            }
        }
        AppendUnread(out, c);
        ++at;
    }
    return out;
}

void ReadUnreadBytesAsWindows1252(const void*, UConverterToUnicodeArgs* arguments, const char* bytes, int32_t count,
                                  UConverterCallbackReason reason, UErrorCode* error)
{
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR)
        return;
    std::string read;
    for (int32_t b = 0; b < count; ++b)
        AppendUnread(read, static_cast<unsigned char>(bytes[b]));
    const icu::UnicodeString characters = icu::UnicodeString::fromUTF8(read);
    *error = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(arguments, characters.getBuffer(), characters.length(), 0, error);
}

// GB18030 and GBK take no code extensions: ICU reads the whole text.
bool WholeTextToUtf8(const char* converterName, const std::string& text, std::string& out)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(converterName, &status), ucnv_close);
    if (U_FAILURE(status) || !converter)
        return false;
    ucnv_setToUCallBack(converter.get(), ReadUnreadBytesAsWindows1252, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return false;
    const icu::UnicodeString read(text.data(), static_cast<int32_t>(text.size()), converter.get(), status);
    if (U_FAILURE(status) || read.isBogus())
        return false;
    out.clear();
    read.toUTF8String(out);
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
    const bool escapes = text.find(static_cast<char>(kEscape)) != std::string::npos;
    if (!escapes && VornDicomCommon::IsAscii(text))
        return text;
    const std::string first = FirstValue(characterSets);
    if (first == "GB18030" || first == "GBK")
    {
        std::string read;
        if (WholeTextToUtf8(first.c_str(), text, read))
            return read;
        return VornDicomCommon::AsUtf8(text);
    }
    CodeExtensions extensions;
    // A first value of a set unknown here: as where none is declared, unless the text switches sets.
    if (!ParseCodeExtensions(characterSets, extensions) && !escapes && !extensions.spareG1)
        return VornDicomCommon::AsUtf8(text);
    return Iso2022ToUtf8(extensions, text);
}

} // namespace QevDatapackage
