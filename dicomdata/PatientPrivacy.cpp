#include "dicomdata/PatientPrivacy.h"

#include <algorithm>
#include <utility>

namespace QevDatapackage
{
namespace PatientPrivacy
{

namespace
{

constexpr std::uint16_t kPatientGroup = 0x0010;
constexpr std::uint16_t kAccessionGroup = 0x0008;
constexpr std::uint16_t kAccessionElement = 0x0050;
constexpr std::size_t kShortestMasked = 3;

std::function<bool()>& HiddenSource()
{
    static std::function<bool()> source;
    return source;
}

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string Upper(std::string text)
{
    // ASCII only: the locale's rule could change bytes of UTF-8 sequences.
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

void AddPieces(const std::string& value, std::vector<std::string>& pieces)
{
    std::size_t start = 0;
    while (start <= value.size())
    {
        const std::size_t end = std::min(value.find_first_of("\\^=", start), value.size());
        pieces.push_back(Trimmed(value.substr(start, end - start)));
        start = end + 1;
    }
}

} // namespace

bool IsIdentifying(std::uint16_t group, std::uint16_t element)
{
    return group == kPatientGroup || (group == kAccessionGroup && element == kAccessionElement);
}

void SetHiddenSource(std::function<bool()> source)
{
    HiddenSource() = std::move(source);
}

bool IsHidden()
{
    const std::function<bool()>& source = HiddenSource();
    return source && source();
}

bool IsValueHidden(std::uint16_t group, std::uint16_t element)
{
    return IsIdentifying(group, element) && IsHidden();
}

std::string MaskValues(const std::string& text, const std::vector<std::string>& values)
{
    std::vector<std::string> pieces;
    for (const std::string& value : values)
    {
        pieces.push_back(Trimmed(value));
        AddPieces(value, pieces);
    }
    // Longest first, so a whole name goes before its parts.
    std::sort(pieces.begin(), pieces.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::string masked = text;
    for (const std::string& piece : pieces)
    {
        if (piece.size() < kShortestMasked)
            continue;
        const std::string upperPiece = Upper(piece);
        std::string upperText = Upper(masked);
        for (std::size_t at = upperText.find(upperPiece); at != std::string::npos;
             at = upperText.find(upperPiece, at + std::string(kHiddenText).size()))
        {
            masked.replace(at, piece.size(), kHiddenText);
            upperText.replace(at, piece.size(), kHiddenText);
        }
    }
    return masked;
}

} // namespace PatientPrivacy
} // namespace QevDatapackage
