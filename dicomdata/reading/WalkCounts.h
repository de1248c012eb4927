#pragma once

#include "dicomdata/pixels/FrameFragments.h"
#include "dicomdata/reading/SequenceNesting.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace QevDatapackage
{

/// What the toolkit would build of walked data and the steps it would take through its lists,
/// counted into a walk's result as the walk meets each element, item and fragment: what a file is
/// judged by (StructureLimits). Only what is walked in the encoding the toolkit reads with counts.
class WalkCounts
{
public:
    /// The tags of one item's elements as the toolkit's list holds them, and the last one met.
    struct Item
    {
        std::int64_t lastTag = -1; // -1 before the first
        std::vector<std::uint32_t> sorted{};
    };

    WalkCounts(SequenceNesting::Structure& result, bool counted, bool fragmentsLookedUp)
        : m_result(result), m_counted(counted), m_fragmentsLookedUp(fragmentsLookedUp)
    {
    }

    bool Counted() const { return m_counted; }

    /// Whether any count has passed its limit.
    static bool Exceed(const SequenceNesting::Structure& result, const StructureLimits& limits);

    /// A data element `tag` of `item` (its order is not counted in a guessed container, which the
    /// toolkit may keep as bytes). The toolkit takes elements out of tag order, a repeated one
    /// with a warning, the others by searching where they belong: a few are a careless writer,
    /// thousands a file built to cost seconds and flood the log.
    void Element(std::uint32_t tag, Item& item, bool guessed);

    /// An item of a sequence.
    void SequenceItem();

    /// The top-level Pixel Data's fragments begin, with the frames the top level declares: the
    /// decoders step through them unless their frames' fragments are found in one pass
    /// (FrameFragments), so their steps wait until that is decided.
    void TopLevelFragmentsBegin(std::int64_t declaredFrames);
    /// A fragment of an encapsulated value, of which `read` were met before it (counted on where
    /// the decoders step through them); true when it is one of the top-level Pixel Data's whose
    /// frames are being looked for (its length then goes to Frames()).
    bool Fragment(std::uint64_t& read, bool topLevelPixels);
    /// The frames of the top-level fragments, while they are looked for.
    FrameFragments& Frames() { return *m_topFrames; }
    /// Steps that waited count once their frames cannot be found in one pass, or when the
    /// fragments `ended` without them.
    void SettleSteps(bool ended);

    /// The toolkit inserts an element by stepping back over every element of its item that sorts
    /// after it: those steps; `sorted` then holds the tag too (a repeat is dropped, as the toolkit
    /// drops it).
    static std::uint64_t InsertionSteps(std::vector<std::uint32_t>& sorted, std::uint32_t tag);

private:
    SequenceNesting::Structure& m_result;
    const bool m_counted;
    const bool m_fragmentsLookedUp;
    std::optional<FrameFragments> m_topFrames;
    std::uint64_t m_pendingSteps = 0;
};

} // namespace QevDatapackage
