#include "dcmtk/config/osconfig.h"

#include "dicomdata/reading/SequenceNesting.h"

#include "dicomdata/memory/DecodedPixelSize.h"
#include "dicomdata/pixels/FrameFragments.h"
#include "dicomdata/pixels/PixelDecoding.h"
#include "dicomdata/reading/ValuesOnDisk.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcistrma.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmdata/dctag.h"
#include "dcmtk/dcmdata/dcvr.h"
#include "dcmtk/dcmdata/dcvris.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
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
constexpr std::uint32_t kNumberOfFrames = 0x00280008u;
constexpr std::uint32_t kMetaGroupLength = 0x00020000u;
constexpr std::uint32_t kDirectoryRecordType = 0x00041430u;
constexpr std::uint32_t kDirectoryRecordSequence = 0x00041220u;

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
    // Entered only because the value starts like an item: the toolkit may keep it as bytes, so
    // what it seems to hold reserves nothing.
    bool guessed = false;
    std::int64_t lastTag = -1; // of the last element it held; -1 before the first
    std::vector<std::uint32_t> sorted{}; // the tags of its elements, as the toolkit's list holds them
    std::uint64_t fragmentsRead = 0;
    bool topLevelPixels = false; // the fragments of the top-level Pixel Data
};

class Reader
{
public:
    Reader(DcmInputStream& stream, std::uint64_t position) : m_stream(stream), m_position(position) {}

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
        value = bigEndian ? (std::uint32_t(first) << 16 | second) : (std::uint32_t(second) << 16 | first);
        return true;
    }
    // A tag is two 16-bit words, group first, each in the byte order of the encoding. It can be
    // given back with Unread until the next read.
    bool Tag(bool bigEndian, std::uint32_t& tag)
    {
        m_stream.mark();
        std::uint16_t group = 0, element = 0;
        if (!Word16(bigEndian, group) || !Word16(bigEndian, element))
            return false;
        tag = std::uint32_t(group) << 16 | element;
        return true;
    }
    void Unread(std::uint64_t count)
    {
        m_stream.putback();
        m_position -= count;
    }
    bool Skip(std::uint64_t count)
    {
        while (count > 0)
        {
            const offile_off_t chunk =
                static_cast<offile_off_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::int32_t>::max()));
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

// The toolkit's reading of an explicit VR. Its own lookup compares the name with every VR it
// knows; for the capital pairs every file uses, that is done once.
DcmEVR ReadVR(const char name[2])
{
    static const std::array<DcmEVR, 26 * 26> kCapitals = [] {
        std::array<DcmEVR, 26 * 26> table{};
        for (int first = 0; first < 26; ++first)
        {
            for (int second = 0; second < 26; ++second)
            {
                const char text[3] = {static_cast<char>('A' + first), static_cast<char>('A' + second), '\0'};
                table[first * 26 + second] = DcmVR(text).getEVR();
            }
        }
        return table;
    }();
    if (name[0] >= 'A' && name[0] <= 'Z' && name[1] >= 'A' && name[1] <= 'Z')
        return kCapitals[(name[0] - 'A') * 26 + (name[1] - 'A')];
    const char text[3] = {name[0], name[1], '\0'};
    return DcmVR(text).getEVR();
}

bool IsSequenceInDictionary(std::uint32_t tag)
{
    const DcmTag known(static_cast<Uint16>(tag >> 16), static_cast<Uint16>(tag & 0xFFFF));
    return known.getEVR() == EVR_SQ;
}

// The toolkit's own detection of an unknown transfer syntax from the first bytes.
struct SyntaxProbe : DcmItem
{
    using DcmItem::checkTransferSyntax;
};

// Its pixel data location is given apart.
using WalkResult = SequenceNesting::Structure;

// What every walk over one piece of data shares.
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

// Number of Frames from its value as the toolkit reads it (the first value of an IS); 1 when it
// cannot be read so.
std::int64_t DeclaredFramesOf(const std::vector<unsigned char>& value)
{
    DcmIntegerString frames{DcmTag(DCM_NumberOfFrames)};
    Sint32 count = 1;
    if (frames.putString(reinterpret_cast<const char*>(value.data()), static_cast<Uint32>(value.size())).bad() ||
        frames.getSint32(count).bad())
        return 1;
    return count;
}

// Asked this often: a step costs nanoseconds, a request may take a lock.
constexpr std::uint64_t kStepsBetweenStopRequests = 4096;

bool Exceeds(const WalkResult& result, const SequenceNesting::Limits& limits)
{
    return result.outOfOrder > limits.outOfOrder || result.elements > limits.elements || result.items > limits.items ||
           result.fragments > limits.fragments || result.toolkitSteps > limits.toolkitSteps;
}

// The elements the toolkit steps over to insert `tag` into its item's list, which it walks back
// from the end; `sorted` then holds the tag too (a repeat is dropped, as the toolkit drops it).
// Moving the tags above costs no more than the steps it counts.
std::uint64_t InsertionSteps(std::vector<std::uint32_t>& sorted, std::uint32_t tag)
{
    if (sorted.empty() || tag > sorted.back())
    {
        sorted.push_back(tag);
        return 0;
    }
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), tag);
    const bool repeat = *at == tag;
    const std::uint64_t after = static_cast<std::uint64_t>(sorted.end() - at) - (repeat ? 1 : 0);
    if (!repeat)
        sorted.insert(at, tag);
    return after;
}

// A new stream on the data, `position` bytes from its start; null when it cannot be had.
std::unique_ptr<DcmInputStream> OpenAt(const WalkData& data, std::uint64_t position)
{
    std::unique_ptr<DcmInputStream> stream = data.source ? data.source() : nullptr;
    if (!stream || stream->status().bad() || (data.deflated && stream->installCompressionFilter(ESC_zlib).bad()))
        return nullptr;
    for (std::uint64_t left = position; left > 0;)
    {
        const offile_off_t skipped = stream->skip(static_cast<offile_off_t>(std::min<std::uint64_t>(left, 1 << 30)));
        if (skipped <= 0)
            return nullptr;
        left -= static_cast<std::uint64_t>(skipped);
    }
    return stream;
}

// Walks from the stream's position (`start` bytes into the data). With `within`, only that
// container is walked, `depthBefore` levels deep.
WalkResult Walk(DcmInputStream& stream, const Encoding top, SequenceNesting::Stop stop, std::uint32_t stopTag,
                const WalkData& data, std::uint64_t start = 0, const Container* within = nullptr,
                int depthBefore = 0, SequenceNesting::ValueLocation* pixelData = nullptr)
{
    int topLevelPixelElements = 0;
    bool pixelsUnfinished = false;
    std::uint64_t pixelStart = 0;
    std::uint32_t pixelLength = 0;
    const int limit = data.limits.depth;
    const std::uint64_t available = data.available;
    Reader reader(stream, start);
    WalkResult result;
    std::vector<Container> open;
    std::uint64_t metaEnd = 0; // where the meta header's group length ends it; 0 without one
    std::int64_t topLastTag = -1;
    std::vector<std::uint32_t> topSorted;
    // The decoders step through the top-level Pixel Data's fragments unless its frames' fragments
    // are found in one pass (FrameFragments): their steps wait until that is decided.
    std::int64_t declaredFrames = 1;
    bool framesRead = false;
    std::optional<FrameFragments> topFrames;
    std::uint64_t pendingSteps = 0;
    std::vector<unsigned char> value;
    auto settleSteps = [&](bool ended) {
        if (topFrames && (!topFrames->MayAssign() || (ended && !topFrames->Assigned())))
            result.toolkitSteps += std::exchange(pendingSteps, 0);
        else if (ended)
            pendingSteps = 0;
    };
    int depth = depthBefore;
    int deepest = depthBefore;
    auto push = [&](Container container) {
        // What a guessed container holds is guessed too.
        container.guessed = container.guessed || (!open.empty() && open.back().guessed);
        open.push_back(container);
        if (container.sequence)
            deepest = std::max(deepest, ++depth);
    };
    // A value the toolkit reserves memory for: it must end within the data.
    auto fits = [&](std::uint32_t length) {
        const bool guessed = !open.empty() && open.back().guessed; // inherited by what it holds
        if (available != 0 && !guessed && reader.Position() + length > available)
        {
            result.valueBeyondEnd = true;
            return false;
        }
        return true;
    };
    // Steps over such a value. Where `available` is only a bound (deflated data, whose end is
    // known once it is inflated), the data ending inside the value shows here.
    auto skipValue = [&](std::uint32_t length) {
        if (reader.Skip(length))
            return true;
        if (open.empty() || !open.back().guessed)
            result.valueBeyondEnd = true;
        return false;
    };
    // Reads such a value into `value` instead.
    auto readValue = [&](std::uint32_t length) {
        value.resize(length);
        if (length == 0 || reader.Bytes(value.data(), length))
            return true;
        if (open.empty() || !open.back().guessed)
            result.valueBeyondEnd = true;
        return false;
    };
    auto truncate = [&](std::size_t size) {
        while (open.size() > size)
        {
            if (open.back().sequence)
                --depth;
            if (open.back().topLevelPixels)
                settleSteps(true);
            open.pop_back();
        }
    };

    if (within)
        push(*within);
    while (deepest <= limit && open.size() <= static_cast<std::size_t>(4 * limit) + 4 && !Exceeds(result, data.limits))
    {
        if (++result.steps % kStepsBetweenStopRequests == 0 && data.stopRequested && data.stopRequested())
        {
            result.stopped = true;
            break;
        }
        // A container of defined length ends where its value ends. As in the toolkit, only the
        // innermost one looks: an item longer than its sequence reads on past the sequence's end.
        const std::uint64_t position = reader.Position();
        while (!open.empty() && open.back().end != kOpenEnd && position >= open.back().end)
            truncate(open.size() - 1);
        if (within && open.empty())
            break;
        const Encoding encoding = open.empty() ? top : open.back().encoding;
        std::uint32_t tag = 0;
        if (!reader.Tag(encoding.bigEndian, tag))
            break;
        // Until its header and value are walked, the data may end inside the first top-level
        // Pixel Data; its fragments are followed as a container below.
        pixelsUnfinished = open.empty() && tag == kPixelData && topLevelPixelElements == 0;
        if (pixelsUnfinished)
        {
            pixelStart = position;
            if (pixelData)
            {
                pixelData->started = true;
                pixelData->elementOffset = position;
            }
        }

        if (!open.empty() && open.back().sequence)
        {
            if (tag != kItem && tag != kSequenceDelimitation && tag != kItemDelimitation)
            {
                // Not an item: the sequence ends here and the element belongs to the item around
                // it, as far as the toolkit reads on; walking on never reports less.
                truncate(open.size() - 1);
                reader.Unread(4);
                continue;
            }
            std::uint32_t length = 0;
            if (!reader.Word32(encoding.bigEndian, length))
                break;
            if (tag == kSequenceDelimitation)
            {
                truncate(open.size() - 1);
                continue;
            }
            if (tag != kItem)
                continue; // an item delimitation out of place
            if (open.back().fragments)
            {
                const bool tracked = data.countOrder && data.fragmentsLookedUp && open.back().topLevelPixels;
                if (data.countOrder)
                {
                    ++result.fragments;
                    if (data.fragmentsLookedUp)
                        (tracked ? pendingSteps : result.toolkitSteps) += ++open.back().fragmentsRead;
                }
                if (length == kUndefinedLength || !fits(length))
                    break;
                if (data.countOrder)
                    (open.back().topLevelPixels ? result.pixelBytes : result.valueBytes) += length;
                if (!tracked)
                {
                    if (!skipValue(length))
                        break;
                    continue;
                }
                // The first item is the offset table.
                if (open.back().fragmentsRead > 1)
                    topFrames->Add(length);
                const bool table = open.back().fragmentsRead == 1 && topFrames->TableNamesFrames(length);
                if (table ? !readValue(length) : !skipValue(length))
                    break;
                if (table)
                    topFrames->SetOffsetTable(std::move(value));
                settleSteps(false);
                continue;
            }
            if (data.countOrder)
                ++result.items;
            push(Container{false, false, encoding,
                           length == kUndefinedLength ? kOpenEnd : reader.Position() + length, open.back().guessed});
            continue;
        }

        // An element of a dataset or item. The toolkit reads a meta header as far as its group
        // length says, whatever the groups it meets there, and without one to the end of group 2.
        if (open.empty())
        {
            // (The first element is read whatever its tag: it should be the group length. Without
            // one, the toolkit takes a group of 0002 in either byte order as still the meta header.)
            const std::uint32_t group = tag >> 16;
            const bool past = stop == SequenceNesting::Stop::AfterMetaGroup
                                  ? position > start && (metaEnd != 0 ? position >= metaEnd
                                                                      : group != 0x0002 && group != 0x0200)
                              : stop == SequenceNesting::Stop::AtTag ? tag >= stopTag
                                                                     : false;
            if (past)
                break;
        }
        // The toolkit takes elements out of tag order, a repeated one with a warning, the others
        // by searching where they belong: a few are a careless writer, thousands a file built
        // (a few kilobytes deflated) to cost seconds and flood the log.
        const bool isElement = tag != kItem && tag != kItemDelimitation && tag != kSequenceDelimitation;
        if (data.countOrder && isElement)
            ++result.elements;
        if (data.countOrder && open.empty() && tag == kDirectoryRecordSequence)
            result.directoryRecords = true;
        if (data.countOrder && isElement && (open.empty() || !open.back().guessed))
        {
            std::int64_t& last = open.empty() ? topLastTag : open.back().lastTag;
            if (last >= 0 && static_cast<std::int64_t>(tag) <= last)
                ++result.outOfOrder;
            last = tag;
            result.toolkitSteps += InsertionSteps(open.empty() ? topSorted : open.back().sorted, tag);
        }
        if (tag == kItem || tag == kItemDelimitation || tag == kSequenceDelimitation)
        {
            // Item and delimitation tags carry no VR in any encoding.
            std::uint32_t length = 0;
            if (!reader.Word32(encoding.bigEndian, length))
                break;
            if (tag == kItemDelimitation && !open.empty())
                truncate(open.size() - 1);
            else if (tag == kItem && length == kUndefinedLength)
            {
                result.items += data.countOrder ? 1 : 0;
                push(Container{false, false, encoding, kOpenEnd});
            }
            else if (length != kUndefinedLength && (!fits(length) || !skipValue(length)))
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
            // As the toolkit reads it: the length field follows its VR (a VR it does not know
            // takes 32 bits when it looks like one, 16 otherwise), and UN holds implicit VR.
            const DcmVR known(ReadVR(vr));
            unknownVR = known.getEVR() == EVR_UN || known.getEVR() == EVR_UNKNOWN;
            if (known.usesExtendedLengthEncoding())
            {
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
        {
            ++topLevelPixelElements;
            result.topLevelPixelElements += data.countOrder ? 1 : 0;
        }
        if (pixelsUnfinished)
        {
            pixelLength = length;
            if (pixelData)
                pixelData->offset = reader.Position();
        }
        // Sequences the toolkit builds for sure: SQ, and by the dictionary an implicit VR value
        // or (UN being read with the dictionary's VR) an unknown one.
        const bool declaredSequence = encoding.explicitVR
                                          ? (vr[0] == 'S' && vr[1] == 'Q') || (unknownVR && IsSequenceInDictionary(tag))
                                          : IsSequenceInDictionary(tag);
        const bool guessedAround = !open.empty() && open.back().guessed;
        if (length == kUndefinedLength)
        {
            // Whatever its VR, a value of undefined length is read as items: fragments of
            // encapsulated pixel data, or (SQ, UN or an unknown VR, even on Pixel Data) a sequence.
            const bool fragments = tag == kPixelData && !unknownVR && !(encoding.explicitVR && vr[0] == 'S' && vr[1] == 'Q');
            const bool topLevel = fragments && open.empty() && !within;
            push(Container{true, fragments, inner, kOpenEnd, guessedAround});
            if (topLevel)
            {
                open.back().topLevelPixels = true;
                topFrames.emplace(declaredFrames);
                pendingSteps = 0;
            }
            pixelsUnfinished = false;
            continue;
        }
        if (tag == kDirectoryRecordType && length > SequenceNesting::kMaxRecordType)
            result.recordTypeTooLong = true;
        const std::uint64_t end = reader.Position() + length;
        // Taken for items or not, the value must end within the data: the toolkit may read it as
        // one block of bytes.
        if (!fits(length))
            break;
        if (declaredSequence || (length >= 8 && reader.ItemFollows(inner.bigEndian)))
        {
            const Container sequence{true, false, inner, end, guessedAround || !declaredSequence};
            if (guessedAround || !sequence.guessed)
            {
                push(sequence);
                continue;
            }
            // A guess is walked on a stream of its own: what it seems to hold need not end where
            // the value does, and this walk goes on after the value, as the toolkit does.
            if (std::unique_ptr<DcmInputStream> side = OpenAt(data, reader.Position()))
            {
                const WalkResult guess = Walk(*side, top, stop, stopTag, data, reader.Position(), &sequence, depth);
                deepest = std::max(deepest, guess.depth);
                result.recordTypeTooLong = result.recordTypeTooLong || guess.recordTypeTooLong;
                // What the toolkit may build of it counts as built.
                result.elements += guess.elements;
                result.items += guess.items;
                result.fragments += guess.fragments;
                result.toolkitSteps += guess.toolkitSteps;
                result.valueBytes += guess.valueBytes;
                result.steps += guess.steps;
                if (guess.stopped)
                {
                    result.stopped = true;
                    break;
                }
            }
            if (!skipValue(length))
                break;
            continue;
        }
        if (stop == SequenceNesting::Stop::AfterMetaGroup && open.empty() && tag == kMetaGroupLength && length >= 4 &&
            metaEnd == 0)
        {
            // Its first value counts from the end of this element.
            std::uint32_t groupLength = 0;
            if (!fits(length) || !reader.Word32(encoding.bigEndian, groupLength) || !reader.Skip(length - 4))
                break;
            metaEnd = reader.Position() + groupLength;
            continue;
        }
        if (topLevelPixels && pixelData && topLevelPixelElements == 1)
        {
            pixelData->found = true;
            pixelData->offset = reader.Position();
            pixelData->length = length;
        }
        // The frames the decoders make, as the toolkit reads them from the first Number of Frames
        // of the top level (an IS).
        const bool isString = encoding.explicitVR ? vr[0] == 'I' && vr[1] == 'S' : true;
        if (data.countOrder && topLevelPixels)
            result.pixelBytes += length;
        else if (data.countOrder)
        {
            result.valueBytes += length;
            // Not what a guessed container seems to hold: the toolkit may keep it as bytes.
            if (!guessedAround && StaysOnDisk(tag, !open.empty(), length))
            {
                result.onDiskBytes += length;
                ++result.onDiskValues;
            }
        }
        if (open.empty() && tag == kNumberOfFrames && !framesRead && isString && length <= 64 && !within)
        {
            if (!readValue(length))
                break;
            framesRead = true;
            declaredFrames = DeclaredFramesOf(value);
            pixelsUnfinished = false;
            continue;
        }
        if (!skipValue(length))
            break;
        pixelsUnfinished = false;
    }
    // Fragments the data ends among.
    if (!open.empty() && open.front().topLevelPixels)
        settleSteps(true);
    if (pixelData && topLevelPixelElements != 1)
        pixelData->found = false;
    // The walk ended inside the Pixel Data: in its header or value, or among its fragments (the
    // only container at the top level whose items are fragments).
    if (pixelData && (pixelsUnfinished || (!open.empty() && open.front().fragments)))
    {
        pixelData->found = false;
        pixelData->cut = true;
        pixelData->elementOffset = pixelStart;
        pixelData->length = pixelLength;
    }
    result.depth = std::min(deepest, limit + 1);
    return result;
}

} // namespace

SequenceNesting::Structure SequenceNesting::Examine(const StreamSource& source, std::int32_t transferSyntax, Stop stop,
                                                    std::uint32_t stopTag, const Limits& limits,
                                                    const StopRequest& stopRequested)
{
    Structure found;
    // Every encoding the toolkit may read the data with (built in place: GCC 12 misjudges a list
    // assigned to a vector as a copy to null).
    std::vector<Encoding> encodings;
    encodings.reserve(4);
    bool deflated = false;
    bool fragmentsLookedUp = false;
    // The encoding the toolkit reads with: the lengths it reserves are those of this walk.
    Encoding read{true, false};
    if (transferSyntax < 0)
    {
        // The toolkit guesses from the first bytes; for the depth every guess it could make is
        // walked, for the lengths the one it makes.
        for (const bool bigEndian : {false, true})
            for (const bool explicitVR : {true, false})
                encodings.push_back(Encoding{explicitVR, bigEndian});
        std::unique_ptr<DcmInputStream> probe = source ? source() : nullptr;
        if (probe && probe->status().good())
        {
            const DcmXfer guessed(SyntaxProbe().checkTransferSyntax(*probe));
            read = Encoding{guessed.isExplicitVR(), guessed.isBigEndian()};
        }
    }
    else
    {
        const DcmXfer xfer(static_cast<E_TransferSyntax>(transferSyntax));
        encodings.push_back(Encoding{xfer.isExplicitVR(), xfer.isBigEndian()});
        read = encodings.front();
        deflated = xfer.getStreamCompression() != ESC_none;
        fragmentsLookedUp = DecodersStepThroughFragments(xfer.getXfer());
    }
    for (const Encoding& encoding : encodings)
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
        const WalkResult walked =
            Walk(*stream, encoding, stop, stopTag,
                 WalkData{source, deflated, available, isRead, limits, stopRequested, fragmentsLookedUp}, 0, nullptr, 0,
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
