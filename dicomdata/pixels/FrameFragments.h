#pragma once

#include <cstdint>
#include <vector>

namespace QevDatapackage
{

/// Which fragments of encapsulated pixel data hold each frame, found in one pass over them. The
/// toolkit's RLE, JPEG and JPEG-LS decoders find a frame's fragments by stepping through their list
/// from its first item, which costs the square of the fragments; a frame's fragments named here are
/// decoded apart instead. The frames are those the toolkit's decoders make: Number of Frames (at
/// least one, at most the fragments); a frame starts where its JPEG-LS decoder finds it: with one
/// fragment per frame at each fragment, else where the Basic Offset Table says (its first offset
/// aside: the first frame starts at the first fragment). Objects of one frame are left to the
/// whole decode, and so are frames the table does not name exactly.
/// Both the walk over a file's structure (which counts the steps the toolkit would take) and the
/// decoding plan ask this, so the two agree on which objects are decoded apart.
class FrameFragments
{
public:
    /// `declaredFrames`: Number of Frames as the toolkit reads it.
    explicit FrameFragments(std::int64_t declaredFrames);

    /// Whether an offset table of `tableLength` bytes can name the frames: one offset per frame.
    bool TableNamesFrames(std::uint64_t tableLength) const;
    /// The offset table's bytes (little endian), before the first fragment; only a table that
    /// names the frames is kept.
    void SetOffsetTable(std::vector<unsigned char> table);

    /// The next fragment after the offset table, whose value is `length` bytes.
    void Add(std::uint64_t length);

    /// False as soon as the fragments added so far cannot be assigned to frames whatever follows.
    bool MayAssign() const;
    /// After the last fragment: whether every frame's fragments are known (two frames or more).
    bool Assigned() const;
    /// After the last fragment: whether the offset table set names the first fragment of every
    /// frame, in order (its first offset aside).
    bool TableHolds() const;
    /// After the last fragment, when assigned: the index of each frame's first fragment (0 for the
    /// first fragment after the offset table), ending with the count of fragments; frame k holds
    /// fragments [starts[k], starts[k + 1]). Empty when not assigned.
    std::vector<std::uint32_t> Starts() const;

private:
    /// Offset k of the table.
    std::uint32_t Offset(std::size_t k) const;

    std::uint64_t m_frames;
    std::vector<unsigned char> m_table;
    std::uint64_t m_fragments = 0;
    /// Where the next fragment starts, counted as the table counts: from the first fragment's
    /// item tag, 8 bytes of tag and length per item.
    std::uint64_t m_position = 0;
    /// Whether the table still names the frames exactly, and the first fragments of the frames it
    /// named so far.
    bool m_tableHolds = false;
    std::vector<std::uint32_t> m_tableStarts;
};

} // namespace QevDatapackage
