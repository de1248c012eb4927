#include "dicomdata/pixels/FrameFragments.h"

#include <limits>
#include <utility>

namespace QevDatapackage
{

namespace
{

// Fragment indices and table offsets are 32-bit in the toolkit and in the file.
constexpr std::uint64_t kMostIndex = std::numeric_limits<std::uint32_t>::max();

} // namespace

FrameFragments::FrameFragments(std::int64_t declaredFrames)
    : m_frames(declaredFrames < 1 ? 1u : static_cast<std::uint64_t>(declaredFrames))
{
}

bool FrameFragments::TableNamesFrames(std::uint64_t tableLength) const
{
    return m_frames > 1 && m_frames <= kMostIndex && tableLength == 4 * m_frames;
}

void FrameFragments::SetOffsetTable(std::vector<unsigned char> table)
{
    if (!TableNamesFrames(table.size()) || m_fragments > 0)
        return;
    m_table = std::move(table);
    m_tableHolds = true;
}

std::uint32_t FrameFragments::Offset(std::size_t k) const
{
    const unsigned char* at = m_table.data() + 4 * k;
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

void FrameFragments::Add(std::uint64_t length)
{
    const std::uint64_t index = m_fragments++;
    const std::uint64_t position = m_position;
    m_position += 8 + length;
    if (!m_tableHolds)
        return;
    if (index > kMostIndex || position > kMostIndex)
    {
        m_tableHolds = false;
        return;
    }
    // The first frame starts at the first fragment, whatever the first offset says. The decoder
    // looks for each later frame's offset among the fragments' starts: one it steps past is a
    // table that does not name the frames.
    const std::size_t named = m_tableStarts.size();
    if (index == 0 || (named < m_frames && Offset(named) == position))
        m_tableStarts.push_back(static_cast<std::uint32_t>(index));
    else if (named < m_frames && Offset(named) < position)
        m_tableHolds = false;
}

bool FrameFragments::MayAssign() const
{
    // One fragment a frame, as long as there are no more fragments than frames; else the table.
    return m_fragments <= kMostIndex && (m_fragments <= m_frames || m_tableHolds);
}

bool FrameFragments::Assigned() const
{
    if (m_fragments < 2 || m_frames < 2 || m_fragments > kMostIndex)
        return false;
    return m_fragments <= m_frames || (m_tableHolds && m_tableStarts.size() == m_frames);
}

bool FrameFragments::TableHolds() const
{
    return m_tableHolds && m_tableStarts.size() == m_frames;
}

std::vector<std::uint32_t> FrameFragments::Starts() const
{
    std::vector<std::uint32_t> starts;
    if (!Assigned())
        return starts;
    if (m_fragments <= m_frames)
    {
        starts.reserve(static_cast<std::size_t>(m_fragments) + 1);
        for (std::uint64_t k = 0; k <= m_fragments; ++k)
            starts.push_back(static_cast<std::uint32_t>(k));
        return starts;
    }
    starts = m_tableStarts;
    starts.push_back(static_cast<std::uint32_t>(m_fragments));
    return starts;
}

} // namespace QevDatapackage
