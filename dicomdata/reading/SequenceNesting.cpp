#include "dcmtk/config/osconfig.h"

#include "dicomdata/reading/SequenceNesting.h"

#include "dicomdata/pixels/PixelDecoding.h"
#include "dicomdata/reading/StructureWalk.h"

#include "dcmtk/dcmdata/dcistrma.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <algorithm>
#include <vector>

namespace QevDatapackage
{

namespace
{

// The toolkit's own detection of an unknown transfer syntax from the first bytes.
struct SyntaxProbe : DcmItem
{
    using DcmItem::checkTransferSyntax;
};

} // namespace

SequenceNesting::Structure SequenceNesting::Examine(const StreamSource& source, std::int32_t transferSyntax, Stop stop,
                                                    std::uint32_t stopTag, const Limits& limits,
                                                    const StopRequest& stopRequested)
{
    Structure found;
    // Every encoding the toolkit may read the data with (built in place: GCC 12 misjudges a list
    // assigned to a vector as a copy to null).
    std::vector<WalkEncoding> encodings;
    encodings.reserve(4);
    bool deflated = false;
    bool fragmentsLookedUp = false;
    // The encoding the toolkit reads with: the lengths it reserves are those of this walk.
    WalkEncoding read{true, false};
    if (transferSyntax < 0)
    {
        // The toolkit guesses from the first bytes; for the depth every guess it could make is
        // walked, for the lengths the one it makes.
        for (const bool bigEndian : {false, true})
            for (const bool explicitVR : {true, false})
                encodings.push_back(WalkEncoding{explicitVR, bigEndian});
        std::unique_ptr<DcmInputStream> probe = source ? source() : nullptr;
        if (probe && probe->status().good())
        {
            const DcmXfer guessed(SyntaxProbe().checkTransferSyntax(*probe));
            read = WalkEncoding{guessed.isExplicitVR(), guessed.isBigEndian()};
        }
    }
    else
    {
        const DcmXfer xfer(static_cast<E_TransferSyntax>(transferSyntax));
        encodings.push_back(WalkEncoding{xfer.isExplicitVR(), xfer.isBigEndian()});
        read = encodings.front();
        deflated = xfer.getStreamCompression() != ESC_none;
        fragmentsLookedUp = DecodersStepThroughFragments(xfer.getXfer());
    }
    for (const WalkEncoding& encoding : encodings)
    {
        std::unique_ptr<DcmInputStream> stream = source ? source() : nullptr;
        if (!stream || stream->status().bad())
            continue;
        // Deflated data is not inflated to learn its size: the bound on what it may inflate to
        // stands for it, and a value that the data ends inside shows as the walk steps over it.
        const std::uint64_t available =
            deflated ? limits.inflated : static_cast<std::uint64_t>(std::max<offile_off_t>(0, stream->avail()));
        if (deflated && stream->installCompressionFilter(ESC_zlib).bad())
            continue;
        // Where the value lies is only certain when the one encoding of the data was walked.
        const bool locate = encodings.size() == 1 && !deflated;
        const bool isRead = encoding.explicitVR == read.explicitVR && encoding.bigEndian == read.bigEndian;
        const Structure walked =
            WalkStructure(*stream, encoding, stop, stopTag,
                          WalkData{source, deflated, available, isRead, limits, stopRequested, fragmentsLookedUp},
                          locate ? &found.pixelData : nullptr);
        found.depth = std::max(found.depth, walked.depth);
        found.steps += walked.steps;
        if (walked.stopped)
        {
            found.stopped = true;
            return found;
        }
        if (isRead)
        {
            found.valueBeyondEnd = walked.valueBeyondEnd;
            found.recordTypeTooLong = walked.recordTypeTooLong;
            found.elements = walked.elements;
            found.items = walked.items;
            found.fragments = walked.fragments;
            found.outOfOrder = walked.outOfOrder;
            found.toolkitSteps = walked.toolkitSteps;
            found.valueBytes = walked.valueBytes;
            found.onDiskBytes = walked.onDiskBytes;
            found.onDiskValues = walked.onDiskValues;
            found.pixelBytes = walked.pixelBytes;
            found.directoryRecords = walked.directoryRecords;
            found.topLevelPixelElements = walked.topLevelPixelElements;
        }
    }
    return found;
}

int SequenceNesting::Measure(const StreamSource& source, std::int32_t transferSyntax, Stop stop, std::uint32_t stopTag,
                             bool* valueBeyondEnd, ValueLocation* pixelData, bool* outOfOrder, bool* recordTypeTooLong)
{
    const Structure found = Examine(source, transferSyntax, stop, stopTag);
    if (valueBeyondEnd)
        *valueBeyondEnd = found.valueBeyondEnd;
    if (pixelData)
        *pixelData = found.pixelData;
    if (outOfOrder)
        *outOfOrder = found.outOfOrder > static_cast<std::uint64_t>(kMaxOutOfOrder);
    if (recordTypeTooLong)
        *recordTypeTooLong = found.recordTypeTooLong;
    return found.depth;
}

int SequenceNesting::Measure(DcmItem& dataset)
{
    DcmStack stack;
    int deepest = 0;
    while (dataset.nextObject(stack, OFTrue).good())
    {
        int depth = 0;
        for (unsigned long i = 0; i < stack.card(); ++i)
        {
            const DcmObject* object = stack.elem(i);
            if (object && object->ident() == EVR_SQ)
                ++depth;
        }
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

} // namespace QevDatapackage
