/*
 * Packs three texts into one byte array and reads them back one at a time. Write appends a
 * four-byte length and the bytes of each text; a reader moves its offset only when ReadField
 * succeeds. Fields carry no tags, so they must be read in the order Write appends them.
 */
#include "platform/SeriesDragRecord.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
void AppendField(QByteArray& record, const std::string& text)
{
    // The record format has no room for texts of 2 GiB or more; DICOM UIDs and IDs are tiny.
    const std::size_t size = std::min<std::size_t>(text.size(), std::numeric_limits<std::int32_t>::max());
    const auto length = static_cast<std::uint32_t>(size);
    const char bytes[4] = {static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
                           static_cast<char>((length >> 16) & 0xFF), static_cast<char>((length >> 24) & 0xFF)};
    record.append(bytes, 4);
    record.append(text.data(), static_cast<qsizetype>(size));
}
} // namespace

QByteArray SeriesDragRecord::Write(const std::string& patientId, const std::string& studyUid,
                                   const std::string& seriesUid)
{
    QByteArray record;
    AppendField(record, patientId);
    AppendField(record, studyUid);
    AppendField(record, seriesUid);
    return record;
}

SeriesDragRecord::SeriesDragRecord(const QByteArray& data) : m_data(data)
{
}

bool SeriesDragRecord::ReadField(std::string& text)
{
    // Cannot go negative: the offset grows only by lengths already checked against these bytes.
    const qsizetype remaining = m_data.size() - m_offset;
    if (remaining < 4)
        return false;
    // Unsigned, because a signed byte of 0x80 or more would sign-extend into the higher bits.
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_data.constData() + m_offset);
    const std::uint32_t raw = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                              (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    const auto length = static_cast<std::int32_t>(raw);
    // With 7 bytes remaining, a length of 3 fits and 4 is refused.
    if (length < 0 || length > remaining - 4)
        return false;
    const char* begin = m_data.constData() + m_offset + 4;
    const void* zero = std::memchr(begin, 0, static_cast<std::size_t>(length));
    const std::size_t used = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - begin)
                                  : static_cast<std::size_t>(length);
    text.assign(begin, used);
    // Skips the full stored length, even when the text ended early at a zero byte, so the next
    // read starts on a length.
    m_offset += 4 + length;
    return true;
}
