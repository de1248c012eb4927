#pragma once

#include "dicomdata/reading/SequenceNesting.h"

#include <cstdint>

class DcmInputStream;

namespace QevDatapackage
{

/// One encoding data may be read with.
struct WalkEncoding
{
    bool explicitVR;
    bool bigEndian;
};

/// What every walk over one piece of data shares.
struct WalkData
{
    const SequenceNesting::StreamSource& source;
    bool deflated;
    std::uint64_t available; // the bytes of data from the start, or the most it may hold; 0 when not known
    bool countOrder;         // walked in the encoding the toolkit reads with: what it builds is counted
    const SequenceNesting::Limits& limits;
    const StopRequest& stopRequested;
    bool fragmentsLookedUp; // the toolkit's decoders find each fragment by stepping from the first
};

/// Walks the element headers of `stream` from its position in the `top` encoding, without
/// recursion, as the toolkit would read them: how deep its sequences nest, what it would build
/// and step through (WalkCounts), the values it holds and leaves on disk (CountWalkedValue), and,
/// with `pixelData`, where the value of the top-level Pixel Data lies. It ends where the data or
/// the encoding ends, where `stop` says, as soon as a limit is passed, or at a stop request.
SequenceNesting::Structure WalkStructure(DcmInputStream& stream, WalkEncoding top, SequenceNesting::Stop stop,
                                         std::uint32_t stopTag, const WalkData& data,
                                         SequenceNesting::ValueLocation* pixelData);

} // namespace QevDatapackage
