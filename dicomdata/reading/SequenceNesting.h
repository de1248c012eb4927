#pragma once

#include "dicomdata/memory/StructureLimits.h"
#include "dicomdata/records/FrameValues.h"

#include <cstdint>
#include <functional>
#include <memory>

class DcmInputStream;
class DcmItem;

namespace QevDatapackage
{

/// How deep the sequences of an encoded dataset nest, measured by walking the element headers
/// without recursion; the same walk finds values that declare more bytes than the data holds and
/// counts what the toolkit would build. The toolkit's reader recurses once per sequence level, so
/// a file nesting thousands of levels overflows the stack of whichever thread reads it; such a
/// file is refused before the toolkit sees it. The walk errs on the deep side: a value that may
/// hold items is entered (the toolkit turns UN and unknown-length values into sequences), so it
/// never reports less nesting than the toolkit will build.
class SequenceNesting
{
public:
    /// The default limits of nesting and of elements out of order.
    static constexpr int kMaxDepth = StructureLimits{}.depth;
    static constexpr int kMaxOutOfOrder = static_cast<int>(StructureLimits{}.outOfOrder);
    /// The longest value a Directory Record Type may have (one code string).
    static constexpr std::uint32_t kMaxRecordType = 16;

    /// What a file may hold before it is refused unread.
    using Limits = StructureLimits;

    /// Where a walk ends at the top level.
    enum class Stop
    {
        AtEnd,          ///< the end of the data
        AfterMetaGroup, ///< where the meta header's group length ends it, else outside group 0002
        AtTag,          ///< the first element at or beyond `stopTag` (group << 16 | element)
    };

    /// Where a value lies, counted from the first byte walked.
    struct ValueLocation
    {
        bool found = false;
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
        /// The data ends inside the element (its header, its value or, encapsulated, before the
        /// end of its fragments), which starts at `elementOffset`; every value before it lies
        /// within the data. `offset` and `length` then tell where its value starts and the length
        /// declared: 0xFFFFFFFF for fragments, 0 when the data ends inside the element's header.
        bool cut = false;
        std::uint64_t elementOffset = 0;
        /// Where the first top-level Pixel Data element starts (its tag) is `elementOffset`, found
        /// or not, whenever the data holds one.
        bool started = false;
    };

    /// Opens a new stream at the first element to walk; null when it cannot.
    using StreamSource = std::function<std::unique_ptr<DcmInputStream>()>;

    /// What a walk found, in the encoding the toolkit reads with unless said otherwise.
    struct Structure
    {
        /// The deepest sequence level in any encoding walked, at most the limit + 1.
        int depth = 0;
        bool valueBeyondEnd = false;
        ValueLocation pixelData;
        bool recordTypeTooLong = false;
        std::uint64_t elements = 0;
        std::uint64_t items = 0;
        std::uint64_t fragments = 0;
        std::uint64_t outOfOrder = 0;
        std::uint64_t toolkitSteps = 0;
        /// The bytes of the values of elements other than sequences, and the top-level Pixel Data
        /// elements, whose values are not among them.
        std::uint64_t valueBytes = 0;
        std::uint64_t topLevelPixelElements = 0;
        /// Of those values, the bytes and the number of those that stay in their file (StaysOnDisk)
        /// where the reader leaves them there.
        std::uint64_t onDiskBytes = 0;
        std::uint64_t onDiskValues = 0;
        /// The bytes of the top-level Pixel Data as stored: its values, or its fragments (the
        /// offset table included). The fragments of Pixel Data inside a sequence count among the
        /// value bytes.
        std::uint64_t pixelBytes = 0;
        /// A Directory Record Sequence at the top level: a DICOMDIR.
        bool directoryRecords = false;
        /// The data ends inside a top-level element (its header, its value or what it holds),
        /// which starts at `endsInElementAt` and has the tag `endsInTag` (group << 16 | element):
        /// every element before it lies whole within the data. False when the data ends between
        /// two elements, or the walk stopped before its end (a stop tag, a limit passed).
        bool endsInElement = false;
        std::uint64_t endsInElementAt = 0;
        std::uint32_t endsInTag = 0;
        /// Element, item and fragment headers read, in every encoding walked.
        std::uint64_t steps = 0;
        /// The walk ended at a stop request; nothing else it says is complete.
        bool stopped = false;
    };

    /// Walks the data as `Measure` below does, within `limits` as given (a reader raises them for
    /// its file first): it ends as soon as one is passed, and when `stopRequested` says stop
    /// (asked every few thousand steps).
    static Structure Examine(const StreamSource& source, std::int32_t transferSyntax, Stop stop,
                             std::uint32_t stopTag = 0xFFFFFFFFu, const Limits& limits = Limits(),
                             const StopRequest& stopRequested = StopRequest());

    /// The deepest sequence level met (0 without sequences, kMaxDepth + 1 as soon as that is
    /// passed). `transferSyntax` is the toolkit's code; for an unknown one (-1) every encoding the
    /// toolkit may detect is walked and the deepest counts. Reading stops quietly where the
    /// encoding breaks off; the toolkit reports that itself.
    /// `valueBeyondEnd`, when given, tells whether a value declares more bytes than the data has
    /// left (in the encoding the toolkit reads with; deflated data counts what it inflates to, and
    /// a value declared to end beyond the limits' `inflated` is one): the toolkit would reserve
    /// that much before finding the data missing, so such a file is refused.
    /// `pixelData`, when given, is where the value of the top-level Pixel Data lies: found only
    /// for a known transfer syntax that is not deflated, a value of defined length that is not
    /// read as items, and a dataset with exactly one such element at its top level. For such a
    /// syntax it also tells when the data ends inside the first top-level Pixel Data (a file cut
    /// short there); a value declaring more than the data holds is then that element's only.
    /// `outOfOrder`, when given, tells whether more than kMaxOutOfOrder elements (in the encoding
    /// the toolkit reads with) are not in ascending tag order; the walk stops there.
    /// `recordTypeTooLong`, when given, tells whether a Directory Record Type (0004,1430) holds
    /// more than kMaxRecordType bytes: the toolkit, shortening it while it reads, can throw from
    /// the middle of its reader and leave what it had built unreleased.
    static int Measure(const StreamSource& source, std::int32_t transferSyntax, Stop stop,
                       std::uint32_t stopTag = 0xFFFFFFFFu, bool* valueBeyondEnd = nullptr,
                       ValueLocation* pixelData = nullptr, bool* outOfOrder = nullptr,
                       bool* recordTypeTooLong = nullptr);

    /// The deepest sequence level of a parsed dataset, counted without recursion.
    static int Measure(DcmItem& dataset);
};

} // namespace QevDatapackage
