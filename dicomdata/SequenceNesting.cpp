/*
 * Finds how deeply sequences nest in DICOM data, either from the raw bytes before anything is
 * parsed or from a dataset already in memory. The raw walk reads tag and length headers through
 * Reader, skips plain values and keeps the open sequences and items on an explicit stack instead
 * of recursing, so hostile depth costs no call stack. On the way it notes a value that reaches
 * past the data and where the top-level pixel data lies. Measure picks the encodings to try, opens
 * a new stream for each and merges the results.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/SequenceNesting.h"

#include "dcmtk/dcmdata/dcistrma.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmdata/dctag.h"
#include "dcmtk/dcmdata/dcvr.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace QevDatapackage
{

namespace
{

constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFFu;
constexpr std::uint64_t kOpenEnd = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t kItem = 0xFFFEE000u;
constexpr std::uint32_t kItemDelimitation = 0xFFFEE00Du;
constexpr std::uint32_t kSequenceDelimitation = 0xFFFEE0DDu;
constexpr std::uint32_t kPixelData = 0x7FE00010u;

// Each container carries its own encoding, because a value of unknown VR changes it for everything
// inside.
struct Encoding
{
    bool explicitVR;
    bool bigEndian;
};

constexpr Encoding kImplicitLittle{false, false};

// One open container: a sequence (holds items) or an item (holds elements).
struct Container
{
    bool sequence;
    bool fragments; // encapsulated pixel data: its items are opaque
    Encoding encoding;
    std::uint64_t end; // kOpenEnd: closed by its delimitation item
};

// Reads forward and counts the bytes consumed since the walk began; container ends and value
// offsets are expressed in that count. After a failed read the count no longer matches the stream,
// so callers end the walk.
class Reader
{
public:
    explicit Reader(DcmInputStream& stream) : m_stream(stream) {}

    bool Bytes(unsigned char* out, std::size_t count)
    {
        if (m_stream.read(out, static_cast<offile_off_t>(count)) != static_cast<offile_off_t>(count))
            return false;
        m_position += count;
        return true;
    }
    bool Word16(bool bigEndian, std::uint16_t& value)
    {
        unsigned char b[2];
        if (!Bytes(b, 2))
            return false;
        value = bigEndian ? static_cast<std::uint16_t>(b[0] << 8 | b[1]) : static_cast<std::uint16_t>(b[1] << 8 | b[0]);
        return true;
    }
    bool Word32(bool bigEndian, std::uint32_t& value)
    {
        std::uint16_t first = 0, second = 0;
        if (!Word16(bigEndian, first) || !Word16(bigEndian, second))
            return false;
        // The halves were already put in byte order, so only their sequence matters here: little
        // endian 08 00 00 00 gives first 8 and second 0, hence 8; big endian 00 00 00 08 gives
        // first 0 and second 8, hence 8 too.
        value = bigEndian ? (std::uint32_t(first) << 16 | second) : (std::uint32_t(second) << 16 | first);
        return true;
    }
    // A tag is two 16-bit words, group first, each in the byte order of the encoding.
    bool Tag(bool bigEndian, std::uint32_t& tag)
    {
        std::uint16_t group = 0, element = 0;
        if (!Word16(bigEndian, group) || !Word16(bigEndian, element))
            return false;
        tag = std::uint32_t(group) << 16 | element;
        return true;
    }
    bool Skip(std::uint64_t count)
    {
        while (count > 0)
        {
            const offile_off_t chunk =
                static_cast<offile_off_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::int32_t>::max()));
            // The stream may skip less than asked, so the loop goes on with the rest and fails
            // only when no progress is made. Position still counts the part that was skipped.
            const offile_off_t skipped = m_stream.skip(chunk);
            if (skipped <= 0)
                return false;
            m_position += static_cast<std::uint64_t>(skipped);
            count -= static_cast<std::uint64_t>(skipped);
        }
        return true;
    }
    // Whether the next four bytes are an item tag in the given byte order; nothing is consumed.
    bool ItemFollows(bool bigEndian)
    {
        unsigned char b[4];
        m_stream.mark();
        const bool complete = m_stream.read(b, 4) == 4;
        m_stream.putback();
        if (!complete)
            return false;
        return bigEndian ? (b[0] == 0xFF && b[1] == 0xFE && b[2] == 0xE0 && b[3] == 0x00)
                         : (b[0] == 0xFE && b[1] == 0xFF && b[2] == 0x00 && b[3] == 0xE0);
    }
    std::uint64_t Position() const { return m_position; }

private:
    DcmInputStream& m_stream;
    std::uint64_t m_position = 0;
};

// Implicit VR data does not state the VR, so the toolkit's dictionary has to tell. For a tag it
// does not list as a sequence, Walk still looks for an item at the start of the value.
bool IsSequenceInDictionary(std::uint32_t tag)
{
    const DcmTag known(static_cast<Uint16>(tag >> 16), static_cast<Uint16>(tag & 0xFFFF));
    return known.getEVR() == EVR_SQ;
}

// The explicit VRs whose length takes 32 bits after two reserved bytes; a VR the toolkit does
// not know is read the same way.
bool HasLongLength(const char vr[2])
{
    static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
    for (const char* name : kLong)
    {
        if (vr[0] == name[0] && vr[1] == name[1])
            return true;
    }
    // The two characters have no terminating zero, so the string is built with an explicit length.
    const DcmVR known(std::string(vr, 2).c_str());
    return !known.isStandard();
}

// The depth stops at kMaxDepth + 1, which means "deeper than allowed" and not an exact count.
struct WalkResult
{
    int depth = 0;
    bool valueBeyondEnd = false;
};

// `available`: the bytes of data from the walk's start; 0 when not known.
WalkResult Walk(DcmInputStream& stream, const Encoding top, SequenceNesting::Stop stop, std::uint32_t stopTag,
                std::uint64_t available, SequenceNesting::ValueLocation* pixelData)
{
    // Counted beyond the first, since a location is reported only when exactly one such element
    // was met.
    int topLevelPixelElements = 0;
    const int limit = SequenceNesting::kMaxDepth;
    Reader reader(stream);
    WalkResult result;
    // A value the toolkit reserves memory for: it must end within the data.
    auto fits = [&](std::uint32_t length) {
        // With 1000 bytes available and the value starting at 900, a length of 100 fits and 200
        // does not, as 1100 is past the end.
        if (available != 0 && reader.Position() + length > available)
        {
            result.valueBeyondEnd = true;
            return false;
        }
        return true;
    };
    // The innermost container is last. Only sequences count towards depth, so push and truncate
    // must be the only places that change the stack.
    std::vector<Container> open;
    int depth = 0;
    int deepest = 0;
    auto push = [&](const Container& container) {
        open.push_back(container);
        if (container.sequence)
            deepest = std::max(deepest, ++depth);
    };
    auto truncate = [&](std::size_t size) {
        while (open.size() > size)
        {
            if (open.back().sequence)
                --depth;
            open.pop_back();
        }
    };

    // The walk ends once the depth passes the limit. The second bound is for items opened directly
    // inside items, which grow the stack without raising the depth.
    while (deepest <= limit && open.size() <= static_cast<std::size_t>(4 * limit))
    {
        // Containers of defined length end where their value ends, whatever they still hold.
        const std::uint64_t position = reader.Position();
        // Searched from the outermost inwards: when an outer container has ended, all it encloses
        // is closed with it, even an inner one still waiting for its delimiter.
        for (std::size_t i = 0; i < open.size(); ++i)
        {
            if (open[i].end != kOpenEnd && position >= open[i].end)
            {
                truncate(i);
                break;
            }
        }
        const Encoding encoding = open.empty() ? top : open.back().encoding;
        std::uint32_t tag = 0;
        if (!reader.Tag(encoding.bigEndian, tag))
            break;

        if (!open.empty() && open.back().sequence)
        {
            std::uint32_t length = 0;
            if (!reader.Word32(encoding.bigEndian, length))
                break;
            if (tag == kSequenceDelimitation)
            {
                // The delimiter closes the sequence even if that one had a defined length.
                truncate(open.size() - 1);
                continue;
            }
            if (tag != kItem)
                break; // the toolkit stops here with a parse error
            if (open.back().fragments)
            {
                // A fragment is skipped unread, so bytes in it that resemble tags cannot change
                // the depth. It needs a defined length, as nothing else would tell where it ends.
                if (length == kUndefinedLength || !fits(length) || !reader.Skip(length))
                    break;
                continue;
            }
            // An item's length counts from after its header: a header ending at position 108 with
            // length 50 gives the end 158. An item of length 0 ends where it starts and is closed
            // on the next round.
            push(Container{false, false, encoding,
                           length == kUndefinedLength ? kOpenEnd : reader.Position() + length});
            continue;
        }

        // An element of a dataset or item.
        if (open.empty())
        {
            // Tested at the top level only, because tags inside items say nothing about how far
            // the dataset has been read. The tag that ends the walk has already been consumed.
            const bool past = stop == SequenceNesting::Stop::AfterMetaGroup ? (tag >> 16) != 0x0002
                              : stop == SequenceNesting::Stop::AtTag        ? tag >= stopTag
                                                                            : false;
            if (past)
                break;
        }
        if ((tag >> 16) == 0xFFFE)
        {
            // Item and delimitation tags carry no VR in any encoding.
            std::uint32_t length = 0;
            if (!reader.Word32(encoding.bigEndian, length))
                break;
            // The innermost container is an item or there is none, as sequences were handled
            // above. An item tag of undefined length is opened even outside a sequence, and any
            // other stated length is skipped to stay aligned with the next tag.
            if (tag == kItemDelimitation && !open.empty())
                truncate(open.size() - 1);
            else if (tag == kItem && length == kUndefinedLength)
                push(Container{false, false, encoding, kOpenEnd});
            else if (length != kUndefinedLength && !reader.Skip(length))
                break;
            continue;
        }

        char vr[2] = {0, 0};
        std::uint32_t length = 0;
        bool unknownVR = false;
        if (encoding.explicitVR)
        {
            if (!reader.Bytes(reinterpret_cast<unsigned char*>(vr), 2))
                break;
            unknownVR = (vr[0] == 'U' && vr[1] == 'N') || !DcmVR(std::string(vr, 2).c_str()).isStandard();
            if (HasLongLength(vr))
            {
                // The reserved bytes are read only to reach the length; their value is ignored.
                std::uint16_t reserved = 0;
                if (!reader.Word16(encoding.bigEndian, reserved) || !reader.Word32(encoding.bigEndian, length))
                    break;
            }
            else
            {
                std::uint16_t shortLength = 0;
                if (!reader.Word16(encoding.bigEndian, shortLength))
                    break;
                length = shortLength;
            }
        }
        else if (!reader.Word32(encoding.bigEndian, length))
        {
            break;
        }

        // The encoding of the value: UN and unknown VRs hold implicit VR little endian.
        const Encoding inner = unknownVR ? kImplicitLittle : encoding;
        const bool topLevelPixels = open.empty() && tag == kPixelData;
        if (topLevelPixels)
            ++topLevelPixelElements;
        // An explicit VR is taken at its word here; UN does not count as declared and depends on
        // the look at its first bytes below.
        const bool declaredSequence = encoding.explicitVR ? (vr[0] == 'S' && vr[1] == 'Q') : IsSequenceInDictionary(tag);
        if (length == kUndefinedLength)
        {
            // Whatever its VR, a value of undefined length is read as items.
            push(Container{true, tag == kPixelData, inner, kOpenEnd});
            continue;
        }
        const std::uint64_t end = reader.Position() + length;
        // An item header takes 8 bytes, a tag and a length, so a shorter value cannot hold one. A
        // value of another VR that starts with an item tag is walked as a sequence too: a UN of 20
        // bytes beginning FE FF 00 E0 adds a level.
        if (length >= 8 && (declaredSequence || reader.ItemFollows(inner.bigEndian)))
        {
            push(Container{true, false, inner, end});
            continue;
        }
        // Recorded before the length is checked, so a location can be reported for a value that
        // runs past the data. Pixel data opened as a container above does not get here and stays
        // not found.
        if (topLevelPixels && pixelData && topLevelPixelElements == 1)
        {
            pixelData->found = true;
            pixelData->offset = reader.Position();
            pixelData->length = length;
        }
        // A failure ends the walk but keeps the depth reached so far.
        if (!fits(length) || !reader.Skip(length))
            break;
    }
    if (pixelData && topLevelPixelElements != 1)
        pixelData->found = false;
    result.depth = std::min(deepest, limit + 1);
    return result;
}

} // namespace

// A negative transfer syntax means the encoding is unknown; the result is then the greatest depth
// of all the walks. The source is called once per encoding, as a walk uses its stream up, and must
// deliver the data from the same start each time.
int SequenceNesting::Measure(const StreamSource& source, std::int32_t transferSyntax, Stop stop,
                             std::uint32_t stopTag, bool* valueBeyondEnd, ValueLocation* pixelData)
{
    if (pixelData)
        *pixelData = ValueLocation();
    std::vector<Encoding> encodings;
    bool deflated = false;
    if (transferSyntax < 0)
    {
        // The toolkit guesses from the first bytes; every guess it can make is walked.
        for (const Encoding guess : {Encoding{true, false}, Encoding{false, false}, Encoding{true, true},
                                     Encoding{false, true}})
            encodings.push_back(guess);
    }
    else
    {
        const DcmXfer xfer(static_cast<E_TransferSyntax>(transferSyntax));
        encodings.push_back(Encoding{xfer.isExplicitVR(), xfer.isBigEndian()});
        deflated = xfer.getStreamCompression() != ESC_none;
    }
    int deepest = 0;
    // Stays true only if each walk ran into such a value: under a wrong guess, ordinary bytes
    // easily read as a huge length, so one walk without it clears the flag.
    bool beyondEveryWhere = true;
    for (const Encoding& encoding : encodings)
    {
        std::unique_ptr<DcmInputStream> stream = source ? source() : nullptr;
        if (!stream || stream->status().bad())
        {
            // A stream that cannot be opened proves nothing, so it clears the flag and adds no
            // depth.
            beyondEveryWhere = false;
            continue;
        }
        // Taken before anything is read, to match positions counted from 0. For deflated data it
        // would count compressed bytes while the walk counts inflated ones, so 0 turns the check
        // off.
        const std::uint64_t available = deflated ? 0 : static_cast<std::uint64_t>(std::max<offile_off_t>(0, stream->avail()));
        if (deflated && stream->installCompressionFilter(ESC_zlib).bad())
        {
            beyondEveryWhere = false;
            continue;
        }
        // Where the value lies is only certain when the one encoding of the data was walked.
        const bool locate = encodings.size() == 1 && !deflated;
        const WalkResult walked = Walk(*stream, encoding, stop, stopTag, available, locate ? pixelData : nullptr);
        deepest = std::max(deepest, walked.depth);
        beyondEveryWhere = beyondEveryWhere && walked.valueBeyondEnd;
    }
    if (valueBeyondEnd)
        *valueBeyondEnd = beyondEveryWhere && !encodings.empty();
    return deepest;
}

// Visits every object of the parsed dataset, with the stack holding the path to the current one;
// the sequences on that path are its depth. A sequence is on its own path, so an empty one counts
// as a level. Unlike the raw walk, the result is not capped.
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
