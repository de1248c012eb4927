#pragma once

#include <cstdint>

namespace QevDatapackage
{

/// What a file may hold before it is refused unread: each toolkit object costs a few hundred bytes
/// and its parse, so a few kilobytes deflated could cost gigabytes and minutes. A file may hold as
/// much as the bytes it stores pay for, the way real files do: an enhanced multi-frame object
/// stores 35 bytes or more per element even compressed (150 elements of functional groups per
/// frame), so a long run of one holds millions, while a hostile file packs a million elements
/// into a few kilobytes. The counts of elements, items and fragments below are floors that every
/// file may reach whatever its size; `ForStoredBytes` raises them for a file of a given size. The
/// toolkit's steps are not raised: they grow with the square of what a list holds, not with it.
/// Tests pass small limits.
struct StructureLimits
{
    /// Sequence levels: no real object nests more than a few (structured reports a dozen at most).
    int depth = 128;
    /// Elements whose tag is not above the one before them in their dataset or item: real files
    /// have none or a few.
    std::uint64_t outOfOrder = 10000;
    /// Data elements at every level, sequences included.
    std::uint64_t elements = 1000000;
    /// Items of sequences.
    std::uint64_t items = 1000000;
    /// Items of encapsulated pixel data, its offset table included.
    std::uint64_t fragments = 1000000;
    /// Steps the toolkit takes through its lists: it inserts an element by stepping back over
    /// every element of its item that sorts after it, and its RLE, JPEG and JPEG-LS decoders find
    /// each fragment by stepping from the first (about 31,000 fragments; seconds of stepping).
    /// Fragments of frames found in one pass (FrameFragments) are decoded apart, each frame from
    /// its own, and cost no steps.
    std::uint64_t toolkitSteps = 500000000;
    /// Above the floors, a file may hold one element, one item and one fragment for every this
    /// many bytes it stores (on disk: a deflated dataset counts as stored, not as inflated)...
    std::uint64_t storedBytesPerObject = 16;
    /// ...but no more of each than the toolkit's objects (kObjectBytes each) can take of this many
    /// bytes of memory: a file whose structure alone this machine cannot hold is refused, real or
    /// not. 0 stands for half of what this process may use (ProcessMemoryBytes).
    std::uint64_t objectMemory = 0;
    /// The bytes a deflated dataset may inflate to, the bytes before it included: offsets into a
    /// file are 32-bit signed. A value declared to end beyond them refuses the file at once.
    std::uint64_t inflated = 2147483647;

    /// What one element, item or fragment costs the toolkit in memory, about (its object, its
    /// place in a list and its value).
    static constexpr std::uint64_t kObjectBytes = 300;

    /// These limits raised for a file that stores `storedBytes` bytes.
    StructureLimits ForStoredBytes(std::uint64_t storedBytes) const;
};

} // namespace QevDatapackage
