#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class DcmInputStream;
class DcmItem;

namespace QevDatapackage
{

/// How deep the sequences of an encoded dataset nest, measured by walking the element headers
/// without recursion; the same walk finds values that declare more bytes than the data holds. The toolkit's reader recurses once per sequence level, so a file nesting
/// thousands of levels overflows the stack of whichever thread reads it; such a file is refused
/// before the toolkit sees it. The walk errs on the deep side: a value that may hold items is
/// entered (the toolkit turns UN and unknown-length values into sequences), so it never reports
/// less nesting than the toolkit will build.
class SequenceNesting
{
public:
    /// No real object nests more than a few levels (structured reports a dozen at most).
    static constexpr int kMaxDepth = 128;
    /// Elements whose tag is not above the one before them in their dataset or item: real files
    /// have none or a few.
    static constexpr int kMaxOutOfOrder = 10000;
    /// The longest value a Directory Record Type may have (one code string).
    static constexpr std::uint32_t kMaxRecordType = 16;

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
    };

    /// Opens a new stream at the first element to walk; null when it cannot.
    using StreamSource = std::function<std::unique_ptr<DcmInputStream>()>;

    /// The deepest sequence level met (0 without sequences, kMaxDepth + 1 as soon as that is
    /// passed). `transferSyntax` is the toolkit's code; for an unknown one (-1) every encoding the
    /// toolkit may detect is walked and the deepest counts. Reading stops quietly where the
    /// encoding breaks off; the toolkit reports that itself.
    /// `valueBeyondEnd`, when given, tells whether a value declares more bytes than the data has
    /// left (in the encoding the toolkit reads with; deflated data counts what it inflates to): the
    /// toolkit would reserve that much before finding the data missing, so such a file is refused.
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
