/*
 * Answers, row by row, whether a DICOM tag listing shows the text being searched for. Start
 * prepares the filter in the forms the comparison needs, then Matches tries the row's texts from
 * tag to value and stops at the first hit. Descriptions repeat between rows, so NameOf numbers
 * them and the verdict is stored per number. Clear has to come before rows of another listing,
 * because the numbers are stored by row index.
 */
#include "shell/TagListFilter.h"

#include "foundation/UnicodeText.h"

#include <cstring>
#include <utility>

namespace
{

char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// "gggg,eeee" in lower-case hexadecimal, as the list shows the tag.
void TagText(std::uint16_t group, std::uint16_t element, char (&text)[9])
{
    static const char kDigits[] = "0123456789abcdef";
    for (int k = 0; k < 4; ++k)
    {
        // The highest digit comes first: for group 0x0010 the shifts 12, 8, 4 and 0 give 0, 0, 1,
        // 0. No terminator is written, so the caller passes the size.
        text[k] = kDigits[(group >> (12 - 4 * k)) & 15];
        text[5 + k] = kDigits[(element >> (12 - 4 * k)) & 15];
    }
    text[4] = ',';
}

} // namespace

void TagListFilter::Start(const QString& filter, bool hidden, Mask mask)
{
    m_upper = filter.toUpper();
    m_isAscii = true;
    for (const QChar c : m_upper)
        m_isAscii = m_isAscii && c.unicode() < 0x80;
    m_ascii = m_isAscii ? m_upper.toStdString() : std::string();
    m_hasStar = m_upper.contains(QLatin1Char('*'));
    m_hiddenShows = QString::fromLatin1(QevDatapackage::PatientPrivacy::kHiddenText).contains(m_upper);
    m_hidden = hidden;
    m_mask = std::move(mask);
    m_nameShows.assign(m_names.size(), -1);
}

bool TagListFilter::Found(const char* text, std::size_t size) const
{
    if (m_upper.isEmpty())
        return true;
    // Upper-casing beyond ASCII can yield ASCII letters, as ß becomes SS, so such a text goes
    // through QString even when the filter is plain ASCII.
    if (!VornDicomCommon::IsAscii(std::string_view(text, size)))
        return QString::fromUtf8(text, static_cast<qsizetype>(size)).toUpper().contains(m_upper);
    // The upper case of ASCII is ASCII: a filter with anything else is not in it.
    if (!m_isAscii || m_ascii.size() > size)
        return false;
    const std::size_t length = m_ascii.size();
    // Each start that leaves room for the whole filter: 3 characters in a text of 5 can start at
    // 0, 1 or 2.
    for (std::size_t at = 0; at + length <= size; ++at)
    {
        std::size_t k = 0;
        while (k < length && AsciiUpper(text[at + k]) == m_ascii[k])
            ++k;
        if (k == length)
            return true;
    }
    return false;
}

std::uint16_t TagListFilter::NameOf(const QevDatapackage::DicomTagRows& rows, std::size_t index)
{
    if (m_nameOfRow.size() != rows.Size())
        m_nameOfRow.assign(rows.Size(), kNoName);
    std::uint16_t& id = m_nameOfRow[index];
    if (id != kNoName)
        return id;
    const char* name = rows.Description(index);
    // The map compares pointers, not characters: equal texts at two addresses get two numbers,
    // which costs a second match but changes no answer.
    const auto known = m_nameIds.find(name);
    if (known != m_nameIds.end())
        return id = known->second;
    if (m_names.size() >= kNoName)
        return kNoName; // more names than any dictionary has: looked up each time
    id = static_cast<std::uint16_t>(m_names.size());
    m_nameIds.emplace(name, id);
    m_names.push_back(name);
    // Grows together with m_names, so that one number indexes both.
    m_nameShows.push_back(-1);
    return id;
}

bool TagListFilter::Matches(const QevDatapackage::DicomTagRows& rows, std::size_t index, bool patientData)
{
    char tag[9];
    TagText(rows.Group(index), rows.Element(index), tag);
    if (Found(tag, sizeof(tag)))
        return true;
    const char* vr = rows.VRName(index);
    if (Found(vr, std::strlen(vr)) || Found(rows.Multiplicity(index)) || Found(rows.Length(index)))
        return true;
    const std::uint16_t name = NameOf(rows, index);
    if (name == kNoName)
    {
        const char* text = rows.Description(index);
        if (Found(text, std::strlen(text)))
            return true;
    }
    else
    {
        std::int8_t& shows = m_nameShows[name];
        if (shows < 0)
            shows = Found(m_names[name], std::strlen(m_names[name])) ? 1 : 0;
        if (shows > 0)
            return true;
    }

    // Answered before the value is read: a hit on the real value would give away what the hidden
    // text covers.
    if (m_hidden && patientData)
        return m_hiddenShows;
    std::string value = rows.Value(index);
    if (m_hidden && m_mask)
    {
        // Masking puts kHiddenText in place of pieces and leaves the rest: what a filter without
        // a star finds in the masked value, it finds in the value too.
        if (!m_hasStar && !Found(value))
            return false;
        value = m_mask(index, value);
    }
    return Found(value);
}

void TagListFilter::Clear()
{
    // Swapping with an empty temporary frees the memory, where clear() would keep a vector's
    // capacity.
    std::vector<std::uint16_t>().swap(m_nameOfRow);
    std::vector<const char*>().swap(m_names);
    std::unordered_map<const char*, std::uint16_t>().swap(m_nameIds);
    std::vector<std::int8_t>().swap(m_nameShows);
}

std::size_t TagListFilter::GetBytes() const
{
    // An estimate: a map node is counted as its key, number and two pointers, and the bucket array
    // is left out.
    return m_nameOfRow.capacity() * sizeof(std::uint16_t) + m_names.capacity() * sizeof(const char*) +
           m_nameIds.size() * (sizeof(const char*) + sizeof(std::uint16_t) + 2 * sizeof(void*)) +
           m_nameShows.capacity();
}
