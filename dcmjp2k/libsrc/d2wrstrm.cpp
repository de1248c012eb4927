/*
 * Collects the encoder's output in memory, in a list of blocks of equal size, and hands it to a
 * pixel sequence as one frame of even length. The engine reaches the object through three
 * callbacks that translate its calls into write and seek. One position, kept as a block and an
 * offset in it, serves both, while the fill of the last block marks the end of the data. Encoding
 * has to be finished before storeFrame is called, since it copies what is there at that moment.
 */
#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmjp2k/d2wrstrm.h"

#include "dcmtk/dcmdata/dcerror.h"
#include "dcmtk/dcmdata/dcpixseq.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{

OPJ_SIZE_T WriteCallback(void* buffer, OPJ_SIZE_T count, void* user)
{
    // The engine's count can be larger than a long where long has 32 bits, so it is refused before
    // the cast could change it.
    if (count > static_cast<OPJ_SIZE_T>(LONG_MAX))
        return static_cast<OPJ_SIZE_T>(-1);
    const long written = static_cast<D2WriteStream*>(user)->write(buffer, static_cast<long>(count));
    return written < 0 ? static_cast<OPJ_SIZE_T>(-1) : static_cast<OPJ_SIZE_T>(written);
}

// Moves `count` bytes on; past the end the gap is filled with zeros, as a file would be.
OPJ_OFF_T SkipCallback(OPJ_OFF_T count, void* user)
{
    auto* stream = static_cast<D2WriteStream*>(user);
    const long here = stream->seek(0, SEEK_CUR);
    // A step back may reach the first byte but not go before it.
    if (here < 0 || (count < 0 && -count > here))
        return -1;
    const long target = here + static_cast<long>(count);
    const long reached = stream->seek(target, SEEK_SET);
    static const Uint8 zeros[4096] = {};
    // The seek stops at the end of the data. At position 100 of 100 bytes, a skip of 50 reaches
    // 100, and 50 zeros are then written.
    for (long missing = target - reached; missing > 0;)
    {
        const long n = std::min<long>(missing, sizeof zeros);
        if (stream->write(zeros, n) != n)
            return -1;
        missing -= n;
    }
    return count;
}

OPJ_BOOL SeekCallback(OPJ_OFF_T offset, void* user)
{
    // A target past the end is cut to the end by seek, so the results differ and the engine is
    // told of a failure; unlike a skip, nothing is filled in.
    return static_cast<D2WriteStream*>(user)->seek(static_cast<long>(offset), SEEK_SET) == offset ? OPJ_TRUE
                                                                                                   : OPJ_FALSE;
}

} // namespace

D2WriteStream::D2WriteStream()
{
    // If this fails the list stays empty, which openStream and write both check.
    appendBlock();
}

D2WriteStream::~D2WriteStream()
{
    closeStream();
}

bool D2WriteStream::appendBlock()
{
    std::unique_ptr<Uint8[]> block(new (std::nothrow) Uint8[kBlockSize]);
    if (!block)
        return false;
    blocks_.push_back(std::move(block));
    // The fill counts bytes in the last block only, and that is now the new one.
    lastFill_ = 0;
    return true;
}

opj_stream_t* D2WriteStream::openStream()
{
    if (stream_ != nullptr)
        return stream_;
    if (blocks_.empty())
        return nullptr;
    stream_ = opj_stream_create(8192, OPJ_FALSE);
    if (stream_ == nullptr)
        return nullptr;
    opj_stream_set_user_data(stream_, this, nullptr);
    opj_stream_set_write_function(stream_, WriteCallback);
    opj_stream_set_skip_function(stream_, SkipCallback);
    opj_stream_set_seek_function(stream_, SeekCallback);
    return stream_;
}

void D2WriteStream::closeStream()
{
    if (stream_ != nullptr)
        opj_stream_destroy(stream_);
    stream_ = nullptr;
}

long D2WriteStream::write(const void* bytes, long count)
{
    if (count < 0 || currentBlock_ >= blocks_.size())
        return -1;
    const Uint8* from = static_cast<const Uint8*>(bytes);
    Uint64 left = static_cast<Uint64>(count);
    while (left > 0)
    {
        // A write may span blocks, so each round takes no more than the current block has room
        // for.
        const Uint64 n = std::min(left, kBlockSize - currentOffset_);
        std::memcpy(blocks_[currentBlock_].get() + currentOffset_, from, n);
        from += n;
        left -= n;
        currentOffset_ += n;
        const bool last = currentBlock_ + 1 == blocks_.size();
        // After a seek back, bytes are overwritten inside the data; the maximum keeps the end from
        // moving back with them.
        if (last)
            lastFill_ = std::max(lastFill_, currentOffset_);
        if (currentOffset_ == kBlockSize)
        {
            // The next block is added as soon as the last is full, so the position after a
            // successful write always lies in an existing block.
            if (last && !appendBlock())
            {
                lastFill_ = kBlockSize;
                return -1;
            }
            ++currentBlock_;
            currentOffset_ = 0;
        }
    }
    return count;
}

long D2WriteStream::seek(long offset, int origin)
{
    const Uint64 end = length();
    Uint64 target = 0;
    switch (origin)
    {
    case SEEK_SET:
        if (offset < 0)
            return -1;
        target = static_cast<Uint64>(offset);
        break;
    case SEEK_CUR:
    {
        const long long here = static_cast<long long>(currentBlock_ * kBlockSize + currentOffset_);
        if (here + offset < 0)
            return -1;
        target = static_cast<Uint64>(here + offset);
        break;
    }
    case SEEK_END:
        // The offset counts back from the end: with 100 bytes, 10 leads to position 90.
        if (offset < 0 || static_cast<Uint64>(offset) > end)
            return -1;
        target = end - static_cast<Uint64>(offset);
        break;
    default:
        return -1;
    }
    if (target > end)
        target = end;
    // An end exactly on a block border gives the index of the empty block that write has already
    // added.
    currentBlock_ = target / kBlockSize;
    currentOffset_ = target % kBlockSize;
    return static_cast<long>(target);
}

OFCondition D2WriteStream::storeFrame(DcmPixelSequence* pixelSequence, DcmOffsetList& offsetList,
                                      Uint32 fragmentSize) const
{
    const Uint64 size = length();
    if (pixelSequence == nullptr || size == 0)
        return EC_IllegalCall;
    // DICOM wants fragments of even length, so 101 bytes become 102.
    const Uint64 evenSize = size + (size & 1);
    // 0xFFFFFFFF marks an undefined length in DICOM, which leaves 0xFFFFFFFE as the largest even
    // length.
    if (evenSize > 0xFFFFFFFEULL)
        return EC_ElemLengthExceeds32BitField;
    std::unique_ptr<Uint8[]> buffer(new (std::nothrow) Uint8[evenSize]);
    if (!buffer)
        return EC_MemoryExhausted;
    // The pad byte first: an even-length frame overwrites it with its own last byte.
    buffer[evenSize - 1] = 0;
    Uint64 at = 0;
    for (std::size_t i = 0; i < blocks_.size(); ++i)
    {
        const Uint64 n = i + 1 == blocks_.size() ? lastFill_ : kBlockSize;
        std::memcpy(buffer.get() + at, blocks_[i].get(), n);
        at += n;
    }
    return pixelSequence->storeCompressedFrame(offsetList, buffer.get(), static_cast<Uint32>(evenSize), fragmentSize);
}
