#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmjp2k/d2rdstrm.h"

#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmjp2k/d2opjlog.h"
#include "dcmtk/dcmjp2k/d2util.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace
{

// The engine's read-ahead buffer. Tile-part data at least this long is read straight into the
// engine's own buffer, so a small chunk saves a copy of the bulk of the code stream.
const OPJ_SIZE_T kChunkSize = 8192;

const Uint8 kJp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};

Uint32 BigEndian32(const Uint8* p)
{
    return (Uint32(p[0]) << 24) | (Uint32(p[1]) << 16) | (Uint32(p[2]) << 8) | Uint32(p[3]);
}

Uint16 BigEndian16(const Uint8* p)
{
    return static_cast<Uint16>((p[0] << 8) | p[1]);
}

OPJ_SIZE_T ReadCallback(void* buffer, OPJ_SIZE_T count, void* user)
{
    const long wanted = count > static_cast<OPJ_SIZE_T>(LONG_MAX) ? LONG_MAX : static_cast<long>(count);
    const long got = static_cast<D2ReadStream*>(user)->read(buffer, wanted);
    // Never 0: the engine would ask again forever.
    return got > 0 ? static_cast<OPJ_SIZE_T>(got) : static_cast<OPJ_SIZE_T>(-1);
}

OPJ_OFF_T SkipCallback(OPJ_OFF_T count, void* user)
{
    auto* stream = static_cast<D2ReadStream*>(user);
    const Uint64 before = stream->getPosition();
    const long after = stream->seek(static_cast<long>(count), SEEK_CUR);
    if (after < 0)
        return -1;
    const OPJ_OFF_T skipped = static_cast<OPJ_OFF_T>(after) - static_cast<OPJ_OFF_T>(before);
    // Nothing skipped at the end counts as the end: the engine loops while bytes remain.
    return skipped == 0 && count != 0 ? -1 : skipped;
}

OPJ_BOOL SeekCallback(OPJ_OFF_T offset, void* user)
{
    auto* stream = static_cast<D2ReadStream*>(user);
    if (offset < 0)
        return OPJ_FALSE;
    const long reached = stream->seek(static_cast<long>(offset), SEEK_SET);
    return reached >= 0 && static_cast<Uint64>(reached) == static_cast<Uint64>(offset) + stream->getCodeStreamOffset()
               ? OPJ_TRUE
               : OPJ_FALSE;
}

} // namespace

D2ReadStream::D2ReadStream(DcmPixelSequence* pixelSequence, Uint32 startFragment,
                           const std::vector<DcmPixelItem*>* items)
    : pixelSequence_(pixelSequence), items_(items), firstFragment_(startFragment), currentFragment_(startFragment)
{
    if (!appendFragment() && fragments_.empty())
        return;
    codeStreamOffset_ = calculateCodeStreamOffset(fragments_[0].data, fragments_[0].length);
    findFrameEnd();
    fragmentData_ = fragments_[0].data;
    fragmentLength_ = fragments_[0].length;
    fragmentOffset_ = codeStreamOffset_;
    position_ = codeStreamOffset_;
}

D2ReadStream::~D2ReadStream()
{
    if (stream_ != nullptr)
        opj_stream_destroy(stream_);
}

opj_stream_t* D2ReadStream::openStream()
{
    if (stream_ != nullptr)
        return stream_;
    stream_ = opj_stream_create(kChunkSize, OPJ_TRUE);
    if (stream_ == nullptr)
        return nullptr;
    opj_stream_set_user_data(stream_, this, nullptr);
    opj_stream_set_user_data_length(stream_, getCodeStreamLength());
    opj_stream_set_read_function(stream_, ReadCallback);
    opj_stream_set_skip_function(stream_, SkipCallback);
    opj_stream_set_seek_function(stream_, SeekCallback);
    return stream_;
}

Uint32 D2ReadStream::closeStream()
{
    if (stream_ != nullptr)
    {
        opj_stream_destroy(stream_);
        stream_ = nullptr;
    }
    return fragments_.empty() ? firstFragment_ + 1 : getLastFragment() + 1;
}

Uint32 D2ReadStream::calculateCodeStreamOffset(const Uint8* data, Uint32 length)
{
    if (data == nullptr || length < 2)
    {
        DCMJP2K_WARN("First fragment too short, can't verify stream");
        return 0;
    }
    if (data[0] == 0xFF && data[1] == 0x4F)
    {
        DCMJP2K_DEBUG("Found correct SOC marker at the start of the fragment");
        return 0;
    }
    DCMJP2K_WARN("Code stream does not begin with a SOC marker!");
    if (length < 12)
    {
        DCMJP2K_WARN("Fragment too short, can't check for JP2 header");
        return 0;
    }
    if (std::memcmp(data, kJp2Signature, sizeof kJp2Signature) != 0)
    {
        DCMJP2K_WARN("Code stream doesn't begin with a JP2 header either");
        D2OpenJpegLog::memDump(2, data, std::min<Uint32>(length, 32));
        return 0;
    }
    DCMJP2K_INFO("Found JP2 header, extracting the code stream");
    Uint32 total = 0;
    for (;;)
    {
        const Uint32 left = length - total;
        if (left < 8)
        {
            DCMJP2K_WARN("Fragment too short, can't parse JP2 box length and box type");
            return 0;
        }
        const Uint32 boxLength = BigEndian32(data + total);
        const Uint32 boxType = BigEndian32(data + total + 4);
        if (boxType == 0x6A703263) // "jp2c"
        {
            DCMJP2K_DEBUG("Found code stream box");
            DCMJP2K_DEBUG("Skipping a total of " << (total + 8) << " bytes");
            return total + 8;
        }
        // Length 0 runs to the end of the data, 1 is an extended length, 2 to 7 is shorter than
        // the box header: no code stream box can be reached after any of them.
        if (boxLength > left || boxLength < 8)
        {
            DCMJP2K_WARN("Fragment too short, can't skip JP2 box");
            return 0;
        }
        char type[16];
        std::snprintf(type, sizeof type, "%04x", static_cast<unsigned>(boxType));
        DCMJP2K_TRACE("Skipping box of type 0x" << type << " with length " << boxLength);
        total += boxLength;
    }
}

bool D2ReadStream::appendFragment()
{
    if (dataEnded_ || pixelSequence_ == nullptr)
        return false;
    DcmPixelItem* item = nullptr;
    const Uint32 index = firstFragment_ + static_cast<Uint32>(fragments_.size());
    if (items_ != nullptr)
        item = index < items_->size() ? (*items_)[index] : nullptr;
    else if (pixelSequence_->getItem(item, index).bad())
        item = nullptr;
    if (index < firstFragment_ || item == nullptr)
    {
        dataEnded_ = true;
        return false;
    }
    Uint8* data = nullptr;
    const Uint32 length = item->getLength();
    if (length > 0 && (item->getUint8Array(data).bad() || data == nullptr))
    {
        dataEnded_ = true;
        return false;
    }
    fragments_.push_back(Fragment{length > 0 ? data : nullptr, length, totalLength_});
    totalLength_ += length;
    if (length == 0)
    {
        // An empty item ends the data, as the end of the items does.
        dataEnded_ = true;
        return false;
    }
    return true;
}

std::size_t D2ReadStream::fragmentAt(Uint64 at) const
{
    // The last item that starts at or before `at`.
    const auto next = std::upper_bound(fragments_.begin(), fragments_.end(), at,
                                       [](Uint64 value, const Fragment& fragment) { return value < fragment.start; });
    return next == fragments_.begin() ? 0 : static_cast<std::size_t>(next - fragments_.begin()) - 1;
}

bool D2ReadStream::fetch(Uint64 at, Uint8* out, std::size_t count)
{
    while (totalLength_ < at + count)
        if (!appendFragment())
            return false;
    std::size_t index = fragmentAt(at);
    while (count > 0)
    {
        const Fragment& fragment = fragments_[index++];
        if (at >= fragment.start + fragment.length)
            continue;
        const Uint64 inside = at - fragment.start;
        const std::size_t n = static_cast<std::size_t>(std::min<Uint64>(count, fragment.length - inside));
        std::memcpy(out, fragment.data + inside, n);
        out += n;
        at += n;
        count -= n;
    }
    return true;
}

void D2ReadStream::endFrameAt(Uint64 end)
{
    // The frame ends with the item that holds the byte before `end`; when the walk ran to the
    // end of the data, every item it fetched (an empty last one included) belongs to the frame.
    if (end >= totalLength_ || fragments_.empty())
        return;
    const std::size_t last = end == 0 ? 0 : fragmentAt(end - 1);
    fragments_.resize(last + 1);
    totalLength_ = fragments_.back().start + fragments_.back().length;
}

void D2ReadStream::findFrameEnd()
{
    Uint8 bytes[10];
    Uint64 p = codeStreamOffset_;
    if (!fetch(p, bytes, 2) || BigEndian16(bytes) != 0xFF4F)
    {
        // Not a code stream: the engine gets the first item and refuses it.
        endFrameAt(p + 1);
        return;
    }
    p += 2;
    for (;;)
    {
        if (!fetch(p, bytes, 2))
            return endFrameAt(p);
        const Uint16 marker = BigEndian16(bytes);
        if (marker == 0xFFD9) // EOC
            return endFrameAt(p + 2);
        if (marker >= 0xFF30 && marker <= 0xFF3F) // reserved markers without a segment
        {
            p += 2;
            continue;
        }
        if (marker == 0xFF90) // SOT: Lsot, Isot, Psot, TPsot, TNsot
        {
            if (!fetch(p + 2, bytes, 10) || BigEndian16(bytes) != 10)
                return endFrameAt(p);
            const Uint32 tilePartLength = BigEndian32(bytes + 4);
            if (tilePartLength == 0)
                break; // the last tile-part runs to EOC
            if (tilePartLength < 14)
                return endFrameAt(p);
            p += tilePartLength;
            continue;
        }
        // SOC here starts another frame (this one lacks its EOC); anything but a marker segment
        // of the main header is not a code stream.
        if (marker < 0xFF50 || marker > 0xFF6F)
            return endFrameAt(p);
        if (!fetch(p + 2, bytes, 2) || BigEndian16(bytes) < 2)
            return endFrameAt(p);
        p += 2 + BigEndian16(bytes);
    }

    // A tile-part without length: its header segments up to SOD, then packet data, in which
    // 0xFF is never followed by a marker code, up to EOC.
    p += 12;
    for (;;)
    {
        if (!fetch(p, bytes, 2))
            return endFrameAt(p);
        const Uint16 marker = BigEndian16(bytes);
        if (marker == 0xFF93) // SOD
        {
            p += 2;
            break;
        }
        if (marker < 0xFF50 || marker > 0xFF6F || !fetch(p + 2, bytes, 2) || BigEndian16(bytes) < 2)
            return endFrameAt(p);
        p += 2 + BigEndian16(bytes);
    }
    bool afterFF = false;
    for (;;)
    {
        if (p >= totalLength_ && !appendFragment())
            return endFrameAt(p);
        const Fragment& fragment = fragments_[fragmentAt(p)];
        for (Uint64 i = p - fragment.start; i < fragment.length; ++i, ++p)
        {
            if (afterFF && fragment.data[i] == 0xD9)
                return endFrameAt(p + 1);
            afterFF = fragment.data[i] == 0xFF;
        }
    }
}

void D2ReadStream::moveTo(Uint64 target)
{
    std::size_t index = fragmentAt(target);
    // At the very end of an item, stay in it: the next read moves on.
    const Fragment& fragment = fragments_[index];
    currentFragment_ = firstFragment_ + static_cast<Uint32>(index);
    fragmentData_ = fragment.data;
    fragmentLength_ = fragment.length;
    fragmentOffset_ = static_cast<Uint32>(target - fragment.start);
    position_ = target;
}

long D2ReadStream::read(void* buffer, long count)
{
    if (count <= 0)
        return 0;
    if (fragments_.empty())
        return -1;
    while (fragmentOffset_ == fragmentLength_)
    {
        const std::size_t next = currentFragment_ - firstFragment_ + 1;
        if (next >= fragments_.size())
            return -1;
        ++currentFragment_;
        fragmentData_ = fragments_[next].data;
        fragmentLength_ = fragments_[next].length;
        fragmentOffset_ = 0;
        if (fragmentLength_ == 0)
            return -1;
    }
    const Uint32 n = static_cast<Uint32>(std::min<Uint64>(static_cast<Uint64>(count), fragmentLength_ - fragmentOffset_));
    std::memcpy(buffer, fragmentData_ + fragmentOffset_, n);
    fragmentOffset_ += n;
    position_ += n;
    return static_cast<long>(n);
}

long D2ReadStream::seek(long offset, int origin)
{
    Uint64 target = 0;
    switch (origin)
    {
    case SEEK_SET:
        if (offset < 0)
            return -1;
        target = static_cast<Uint64>(offset) + codeStreamOffset_;
        break;
    case SEEK_CUR:
    {
        const long long fromCodeStream = static_cast<long long>(position_ - codeStreamOffset_) + offset;
        if (fromCodeStream < 0)
            return -1;
        target = static_cast<Uint64>(fromCodeStream) + codeStreamOffset_;
        break;
    }
    default:
        return -1;
    }
    if (fragments_.empty())
        return 0;
    moveTo(std::min(target, totalLength_));
    return static_cast<long>(position_);
}
