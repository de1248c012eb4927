#pragma once

#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmdata/dcofsetl.h"
#include "dcmtk/ofstd/ofcond.h"

#include <openjpeg.h>

#include <memory>
#include <vector>

class DcmPixelSequence;

/// The JPEG 2000 engine's output for one frame: compressed bytes grow in 16384-byte blocks
/// without copying, and one contiguous even-length buffer is made only when the frame is stored.
/// The engine seeks back to patch marker segments, so positions inside the written data count.
class D2WriteStream
{
public:
    static const Uint64 kBlockSize = 16384;

    D2WriteStream();
    ~D2WriteStream();
    D2WriteStream(const D2WriteStream&) = delete;
    D2WriteStream& operator=(const D2WriteStream&) = delete;

    /// The engine stream writing into this object, owned by it; null when it cannot be made.
    opj_stream_t* openStream();
    /// Releases the engine stream (the engine flushes what it buffered first).
    void closeStream();

    /// Copies `count` bytes at the current position; -1 for a negative count, else `count`.
    long write(const void* bytes, long count);
    /// SEEK_SET from the start, SEEK_CUR from the current position, SEEK_END backwards from the
    /// end (SEEK_END 10 on 100 bytes moves to 90). A target past the written data moves to the
    /// end and returns the length; negative targets and other origins give -1.
    long seek(long offset, int origin);
    Uint64 length() const { return (blocks_.size() - 1) * kBlockSize + lastFill_; }
    std::size_t blockCount() const { return blocks_.size(); }
    Uint64 lastFill() const { return lastFill_; }

    /// Adds the bytes as one compressed frame (padded to even length with a zero byte) to the
    /// pixel sequence, in fragments of at most `fragmentSize` kilobytes (0: one fragment).
    OFCondition storeFrame(DcmPixelSequence* pixelSequence, DcmOffsetList& offsetList, Uint32 fragmentSize) const;

private:
    bool appendBlock();

    std::vector<std::unique_ptr<Uint8[]>> blocks_;
    Uint64 lastFill_ = 0;
    Uint64 currentBlock_ = 0;
    Uint64 currentOffset_ = 0;
    opj_stream_t* stream_ = nullptr;
};
