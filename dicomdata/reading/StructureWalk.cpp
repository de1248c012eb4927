#include "dcmtk/config/osconfig.h"

#include "dicomdata/reading/StructureWalk.h"

#include "dicomdata/reading/ValuesOnDisk.h"
#include "dicomdata/reading/WalkCounts.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcistrma.h"
#include "dcmtk/dcmdata/dctag.h"
#include "dcmtk/dcmdata/dcvr.h"
#include "dcmtk/dcmdata/dcvris.h"

#include <algorithm>
#include <array>
#include <limits>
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

constexpr WalkEncoding kImplicitLittle{false, false};

// Asked this often: a step costs nanoseconds, a request may take a lock.
constexpr std::uint64_t kStepsBetweenStopRequests = 4096;

// One open container: a sequence (holds items) or an item (holds elements).
struct Container
{
    bool sequence;
    bool fragments; // encapsulated pixel data: its items are opaque
    WalkEncoding encoding;
    std::uint64_t end; // kOpenEnd: closed by its delimitation item
    // Entered only because the value starts like an item: the toolkit may keep it as bytes, so
    // what it seems to hold reserves nothing.
    bool guessed = false;
    WalkCounts::Item item{}; // its elements as the toolkit's list holds them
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

// One walk from the stream's position (`start` bytes into the data). With `within`, only that
// container is walked, `depthBefore` levels deep. Each step reads one tag and what follows it,
// and says whether the walk goes on.
class Walk
{
public:
    Walk(DcmInputStream& stream, WalkEncoding top, SequenceNesting::Stop stop, std::uint32_t stopTag,
         const WalkData& data, std::uint64_t start, const Container* within, int depthBefore,
         SequenceNesting::ValueLocation* pixelData)
        : m_reader(stream, start), m_top(top), m_stop(stop), m_stopTag(stopTag), m_data(data), m_start(start),
          m_within(within), m_pixelData(pixelData), m_counts(m_result, data.countOrder, data.fragmentsLookedUp),
          m_depth(depthBefore), m_deepest(depthBefore)
    {
    }

    SequenceNesting::Structure Run()
    {
        const int limit = m_data.limits.depth;
        if (m_within)
            Push(*m_within);
        while (m_deepest <= limit && m_open.size() <= static_cast<std::size_t>(4 * limit) + 4 &&
               !WalkCounts::Exceed(m_result, m_data.limits) && Step())
        {
        }
        Finish();
        m_result.depth = std::min(m_deepest, limit + 1);
        return m_result;
    }

private:
    bool Step()
    {
        if (++m_result.steps % kStepsBetweenStopRequests == 0 && m_data.stopRequested && m_data.stopRequested())
        {
            m_result.stopped = true;
            return false;
        }
        // A container of defined length ends where its value ends. As in the toolkit, only the
        // innermost one looks: an item longer than its sequence reads on past the sequence's end.
        const std::uint64_t position = m_reader.Position();
        while (!m_open.empty() && m_open.back().end != kOpenEnd && position >= m_open.back().end)
            Truncate(m_open.size() - 1);
        if (m_within && m_open.empty())
            return false;
        const WalkEncoding encoding = m_open.empty() ? m_top : m_open.back().encoding;
        std::uint32_t tag = 0;
        if (!m_reader.Tag(encoding.bigEndian, tag))
            return false;
        // Until its header and value are walked, the data may end inside the first top-level
        // Pixel Data; its fragments are followed as a container below.
        m_pixelsUnfinished = m_open.empty() && tag == kPixelData && m_topLevelPixelElements == 0;
        if (m_pixelsUnfinished)
        {
            m_pixelStart = position;
            if (m_pixelData)
            {
                m_pixelData->started = true;
                m_pixelData->elementOffset = position;
            }
        }
        if (!m_open.empty() && m_open.back().sequence)
            return InSequence(tag, encoding);
        if (m_open.empty() && PastTheStop(tag, position))
            return false;
        const bool isElement = tag != kItem && tag != kItemDelimitation && tag != kSequenceDelimitation;
        if (isElement)
            m_counts.Element(tag, m_open.empty() ? m_topItem : m_open.back().item,
                             !m_open.empty() && m_open.back().guessed);
        if (m_data.countOrder && m_open.empty() && tag == kDirectoryRecordSequence)
            m_result.directoryRecords = true;
        if (!isElement)
            return ItemOrDelimitation(tag, encoding);
        return Element(tag, encoding);
    }

    // What a sequence holds: items, or, encapsulated, fragments. Anything else ends it.
    bool InSequence(std::uint32_t tag, const WalkEncoding& encoding)
    {
        if (tag != kItem && tag != kSequenceDelimitation && tag != kItemDelimitation)
        {
            // Not an item: the sequence ends here and the element belongs to the item around
            // it, as far as the toolkit reads on; walking on never reports less.
            Truncate(m_open.size() - 1);
            m_reader.Unread(4);
            return true;
        }
        std::uint32_t length = 0;
        if (!m_reader.Word32(encoding.bigEndian, length))
            return false;
        if (tag == kSequenceDelimitation)
        {
            Truncate(m_open.size() - 1);
            return true;
        }
        if (tag != kItem)
            return true; // an item delimitation out of place
        if (m_open.back().fragments)
            return Fragment(length);
        m_counts.SequenceItem();
        Push(Container{false, false, encoding,
                       length == kUndefinedLength ? kOpenEnd : m_reader.Position() + length, m_open.back().guessed});
        return true;
    }

    bool Fragment(std::uint32_t length)
    {
        Container& pixels = m_open.back();
        const bool tracked = m_counts.Fragment(pixels.fragmentsRead, pixels.topLevelPixels);
        if (length == kUndefinedLength || !Fits(length))
            return false;
        if (m_data.countOrder)
            CountWalkedValue(m_result, kItem, true, length, pixels.topLevelPixels, pixels.guessed);
        if (!tracked)
            return SkipValue(length);
        // The first item is the offset table.
        FrameFragments& frames = m_counts.Frames();
        if (pixels.fragmentsRead > 1)
            frames.Add(length);
        const bool table = pixels.fragmentsRead == 1 && frames.TableNamesFrames(length);
        if (table ? !ReadValue(length) : !SkipValue(length))
            return false;
        if (table)
            frames.SetOffsetTable(std::move(m_value));
        m_counts.SettleSteps(false);
        return true;
    }

    // The toolkit reads a meta header as far as its group length says, whatever the groups it
    // meets there, and without one to the end of group 2. (The first element is read whatever its
    // tag: it should be the group length. Without one, the toolkit takes a group of 0002 in either
    // byte order as still the meta header.)
    bool PastTheStop(std::uint32_t tag, std::uint64_t position) const
    {
        const std::uint32_t group = tag >> 16;
        return m_stop == SequenceNesting::Stop::AfterMetaGroup
                   ? position > m_start && (m_metaEnd != 0 ? position >= m_metaEnd : group != 0x0002 && group != 0x0200)
               : m_stop == SequenceNesting::Stop::AtTag ? tag >= m_stopTag
                                                        : false;
    }

    // Item and delimitation tags carry no VR in any encoding.
    bool ItemOrDelimitation(std::uint32_t tag, const WalkEncoding& encoding)
    {
        std::uint32_t length = 0;
        if (!m_reader.Word32(encoding.bigEndian, length))
            return false;
        if (tag == kItemDelimitation && !m_open.empty())
            Truncate(m_open.size() - 1);
        else if (tag == kItem && length == kUndefinedLength)
        {
            m_counts.SequenceItem();
            Push(Container{false, false, encoding, kOpenEnd});
        }
        else if (length != kUndefinedLength && (!Fits(length) || !SkipValue(length)))
            return false;
        return true;
    }

    // The VR, when the encoding has one, and the length of an element, as the toolkit reads them:
    // the length field follows its VR (a VR it does not know takes 32 bits when it looks like one,
    // 16 otherwise), and UN holds implicit VR.
    bool ElementHeader(const WalkEncoding& encoding, char (&vr)[2], std::uint32_t& length, bool& unknownVR)
    {
        if (!encoding.explicitVR)
            return m_reader.Word32(encoding.bigEndian, length);
        if (!m_reader.Bytes(reinterpret_cast<unsigned char*>(vr), 2))
            return false;
        const DcmVR known(ReadVR(vr));
        unknownVR = known.getEVR() == EVR_UN || known.getEVR() == EVR_UNKNOWN;
        if (known.usesExtendedLengthEncoding())
        {
            std::uint16_t reserved = 0;
            return m_reader.Word16(encoding.bigEndian, reserved) && m_reader.Word32(encoding.bigEndian, length);
        }
        std::uint16_t shortLength = 0;
        if (!m_reader.Word16(encoding.bigEndian, shortLength))
            return false;
        length = shortLength;
        return true;
    }

    // An element of a dataset or item, past its tag.
    bool Element(std::uint32_t tag, const WalkEncoding& encoding)
    {
        char vr[2] = {0, 0};
        std::uint32_t length = 0;
        bool unknownVR = false;
        if (!ElementHeader(encoding, vr, length, unknownVR))
            return false;

        // The encoding of the value: UN and unknown VRs hold implicit VR little endian.
        const WalkEncoding inner = unknownVR ? kImplicitLittle : encoding;
        const bool topLevelPixels = m_open.empty() && tag == kPixelData;
        if (topLevelPixels)
        {
            ++m_topLevelPixelElements;
            m_result.topLevelPixelElements += m_data.countOrder ? 1 : 0;
        }
        if (m_pixelsUnfinished)
        {
            m_pixelLength = length;
            if (m_pixelData)
                m_pixelData->offset = m_reader.Position();
        }
        // Sequences the toolkit builds for sure: SQ, and by the dictionary an implicit VR value
        // or (UN being read with the dictionary's VR) an unknown one.
        const bool declaredSequence = encoding.explicitVR
                                          ? (vr[0] == 'S' && vr[1] == 'Q') || (unknownVR && IsSequenceInDictionary(tag))
                                          : IsSequenceInDictionary(tag);
        const bool guessedAround = !m_open.empty() && m_open.back().guessed;
        if (length == kUndefinedLength)
        {
            // Whatever its VR, a value of undefined length is read as items: fragments of
            // encapsulated pixel data, or (SQ, UN or an unknown VR, even on Pixel Data) a sequence.
            const bool fragments = tag == kPixelData && !unknownVR && !(encoding.explicitVR && vr[0] == 'S' && vr[1] == 'Q');
            const bool topLevel = fragments && m_open.empty() && !m_within;
            Push(Container{true, fragments, inner, kOpenEnd, guessedAround});
            if (topLevel)
            {
                m_open.back().topLevelPixels = true;
                m_counts.TopLevelFragmentsBegin(m_declaredFrames);
            }
            m_pixelsUnfinished = false;
            return true;
        }
        if (tag == kDirectoryRecordType && length > SequenceNesting::kMaxRecordType)
            m_result.recordTypeTooLong = true;
        const std::uint64_t end = m_reader.Position() + length;
        // Taken for items or not, the value must end within the data: the toolkit may read it as
        // one block of bytes.
        if (!Fits(length))
            return false;
        if (declaredSequence || (length >= 8 && m_reader.ItemFollows(inner.bigEndian)))
        {
            const Container sequence{true, false, inner, end, guessedAround || !declaredSequence};
            if (guessedAround || !sequence.guessed)
            {
                Push(sequence);
                return true;
            }
            return Guess(sequence, length);
        }
        if (m_stop == SequenceNesting::Stop::AfterMetaGroup && m_open.empty() && tag == kMetaGroupLength &&
            length >= 4 && m_metaEnd == 0)
        {
            // Its first value counts from the end of this element.
            std::uint32_t groupLength = 0;
            if (!Fits(length) || !m_reader.Word32(encoding.bigEndian, groupLength) || !m_reader.Skip(length - 4))
                return false;
            m_metaEnd = m_reader.Position() + groupLength;
            return true;
        }
        if (topLevelPixels && m_pixelData && m_topLevelPixelElements == 1)
        {
            m_pixelData->found = true;
            m_pixelData->offset = m_reader.Position();
            m_pixelData->length = length;
        }
        if (m_data.countOrder)
            CountWalkedValue(m_result, tag, !m_open.empty(), length, topLevelPixels, guessedAround);
        // The frames the decoders make, as the toolkit reads them from the first Number of Frames
        // of the top level (an IS).
        const bool isString = encoding.explicitVR ? vr[0] == 'I' && vr[1] == 'S' : true;
        if (m_open.empty() && tag == kNumberOfFrames && !m_framesRead && isString && length <= 64 && !m_within)
        {
            if (!ReadValue(length))
                return false;
            m_framesRead = true;
            m_declaredFrames = DeclaredFramesOf(m_value);
            m_pixelsUnfinished = false;
            return true;
        }
        if (!SkipValue(length))
            return false;
        m_pixelsUnfinished = false;
        return true;
    }

    // A value that only starts like an item is walked on a stream of its own: what it seems to
    // hold need not end where the value does, and this walk goes on after the value, as the
    // toolkit does.
    bool Guess(const Container& sequence, std::uint32_t length)
    {
        if (std::unique_ptr<DcmInputStream> side = OpenAt(m_data, m_reader.Position()))
        {
            const SequenceNesting::Structure guess =
                Walk(*side, m_top, m_stop, m_stopTag, m_data, m_reader.Position(), &sequence, m_depth, nullptr).Run();
            m_deepest = std::max(m_deepest, guess.depth);
            m_result.recordTypeTooLong = m_result.recordTypeTooLong || guess.recordTypeTooLong;
            // What the toolkit may build of it counts as built.
            m_result.elements += guess.elements;
            m_result.items += guess.items;
            m_result.fragments += guess.fragments;
            m_result.toolkitSteps += guess.toolkitSteps;
            m_result.valueBytes += guess.valueBytes;
            m_result.steps += guess.steps;
            if (guess.stopped)
            {
                m_result.stopped = true;
                return false;
            }
        }
        return SkipValue(length);
    }

    void Finish()
    {
        // Fragments the data ends among.
        if (!m_open.empty() && m_open.front().topLevelPixels)
            m_counts.SettleSteps(true);
        if (!m_pixelData)
            return;
        if (m_topLevelPixelElements != 1)
            m_pixelData->found = false;
        // The walk ended inside the Pixel Data: in its header or value, or among its fragments
        // (the only container at the top level whose items are fragments).
        if (m_pixelsUnfinished || (!m_open.empty() && m_open.front().fragments))
        {
            m_pixelData->found = false;
            m_pixelData->cut = true;
            m_pixelData->elementOffset = m_pixelStart;
            m_pixelData->length = m_pixelLength;
        }
    }

    void Push(Container container)
    {
        // What a guessed container holds is guessed too.
        container.guessed = container.guessed || (!m_open.empty() && m_open.back().guessed);
        m_open.push_back(container);
        if (container.sequence)
            m_deepest = std::max(m_deepest, ++m_depth);
    }

    void Truncate(std::size_t size)
    {
        while (m_open.size() > size)
        {
            if (m_open.back().sequence)
                --m_depth;
            if (m_open.back().topLevelPixels)
                m_counts.SettleSteps(true);
            m_open.pop_back();
        }
    }

    // A value the toolkit reserves memory for: it must end within the data.
    bool Fits(std::uint32_t length)
    {
        const bool guessed = !m_open.empty() && m_open.back().guessed; // inherited by what it holds
        if (m_data.available != 0 && !guessed && m_reader.Position() + length > m_data.available)
        {
            m_result.valueBeyondEnd = true;
            return false;
        }
        return true;
    }

    // Steps over such a value. Where the data's size is only a bound (deflated data, whose end is
    // known once it is inflated), the data ending inside the value shows here.
    bool SkipValue(std::uint32_t length)
    {
        if (m_reader.Skip(length))
            return true;
        if (m_open.empty() || !m_open.back().guessed)
            m_result.valueBeyondEnd = true;
        return false;
    }

    // Reads such a value into m_value instead.
    bool ReadValue(std::uint32_t length)
    {
        m_value.resize(length);
        if (length == 0 || m_reader.Bytes(m_value.data(), length))
            return true;
        if (m_open.empty() || !m_open.back().guessed)
            m_result.valueBeyondEnd = true;
        return false;
    }

    Reader m_reader;
    const WalkEncoding m_top;
    const SequenceNesting::Stop m_stop;
    const std::uint32_t m_stopTag;
    const WalkData& m_data;
    const std::uint64_t m_start;
    const Container* const m_within;
    SequenceNesting::ValueLocation* const m_pixelData;
    SequenceNesting::Structure m_result;
    WalkCounts m_counts;
    std::vector<Container> m_open;
    WalkCounts::Item m_topItem;
    int m_depth;
    int m_deepest;
    std::uint64_t m_metaEnd = 0; // where the meta header's group length ends it; 0 without one
    std::int64_t m_declaredFrames = 1;
    bool m_framesRead = false;
    int m_topLevelPixelElements = 0;
    bool m_pixelsUnfinished = false;
    std::uint64_t m_pixelStart = 0;
    std::uint32_t m_pixelLength = 0;
    std::vector<unsigned char> m_value;
};

} // namespace

SequenceNesting::Structure WalkStructure(DcmInputStream& stream, WalkEncoding top, SequenceNesting::Stop stop,
                                         std::uint32_t stopTag, const WalkData& data,
                                         SequenceNesting::ValueLocation* pixelData)
{
    return Walk(stream, top, stop, stopTag, data, 0, nullptr, 0, pixelData).Run();
}

} // namespace QevDatapackage
