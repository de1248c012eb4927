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

// Characters, not bytes, of a UTF-8 text.
std::size_t CharacterCount(const std::string& text)
{
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u; }));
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

PatientMask::PatientMask(const std::string& patientId, const std::string& patientName)
{
    AddPatientId(patientId);
    AddValue(patientName);
}

void PatientMask::AddValue(const std::string& value)
{
    std::vector<std::string> pieces{Trimmed(value)};
    AddPieces(value, pieces);
    for (const std::string& piece : pieces)
    {
        if (CharacterCount(piece) >= kShortestMasked)
            m_pieces.push_back(Upper(piece));
    }
    // Longest first, so a whole name goes before its parts.
    std::stable_sort(m_pieces.begin(), m_pieces.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

void PatientMask::AddPatientId(const std::string& patientId)
{
    const std::string id = Trimmed(patientId);
    if (CharacterCount(id) >= kShortestMasked)
        AddValue(id);
    else if (!id.empty())
        m_shortId = Upper(id);
}

std::string PatientMask::Apply(const std::string& text) const
{
    if (!m_shortId.empty() && Upper(Trimmed(text)) == m_shortId)
        return kHiddenText;
    const std::size_t hiddenLength = std::string(kHiddenText).size();
    std::string masked = text;
    std::string upperText = Upper(masked);
    for (const std::string& piece : m_pieces)
    {
        for (std::size_t at = upperText.find(piece); at != std::string::npos;
             at = upperText.find(piece, at + hiddenLength))
        {
            masked.replace(at, piece.size(), kHiddenText);
            upperText.replace(at, piece.size(), kHiddenText);
        }
    }
    return masked;
}

std::string ShownText(const std::string& text, const std::string& patientId, const std::string& patientName)
{
    return IsHidden() ? PatientMask(patientId, patientName).Apply(text) : text;
}

std::string MaskValues(const std::string& text, const std::vector<std::string>& values)
{
    PatientMask mask;
    for (const std::string& value : values)
        mask.AddValue(value);
    return mask.Apply(text);
}

} // namespace PatientPrivacy
} // namespace QevDatapackage
