#pragma once

#include "dcmtk/config/osconfig.h"

#include "dcmtk/ofstd/oftypes.h"

#include <openjpeg.h>

#include <cstddef>
#include <vector>

class DcmPixelItem;
class DcmPixelSequence;

/// The JPEG 2000 engine's input for one frame: reads the frame's code stream straight from the
/// fragments (pixel items) of a pixel sequence, without assembling it. A JP2 file header in front
/// of the code stream is skipped. Before the engine reads, the code stream's marker segments are
/// walked to find the item holding its end, so reads stay inside the frame's own items (the
/// engine reads ahead in large chunks) and the next frame's item is known whatever the engine
/// read. An empty item ends the frame's data. One object per frame and thread.
class D2ReadStream
{
public:
    /// `items`, when given, lists the sequence's items in order (not owned): a frame's items are
    /// then taken from it rather than counted out of the sequence from its first one each time.
    D2ReadStream(DcmPixelSequence* pixelSequence, Uint32 startFragment,
                 const std::vector<DcmPixelItem*>* items = nullptr);
    ~D2ReadStream();
    D2ReadStream(const D2ReadStream&) = delete;
    D2ReadStream& operator=(const D2ReadStream&) = delete;

    /// The engine stream over this frame, owned by this object; null when it cannot be made.
    opj_stream_t* openStream();
    /// Releases the engine stream; returns the item in which the next frame starts.
    Uint32 closeStream();

    /// Copies up to `count` bytes, never across an item boundary; -1 at the end of the frame's
    /// data (never 0 for a positive count, which would make the engine read forever).
    long read(void* buffer, long count);
    /// SEEK_SET counts from the start of the code stream, SEEK_CUR from the current position;
    /// other origins and targets before the code stream give -1. A target past the end moves
    /// to the end. Returns the new position, counted from the start of the first item.
    long seek(long offset, int origin);

    /// Offset of the code stream in a first fragment: 0 for a bare code stream (or one that
    /// cannot be recognised), the end of the JP2 boxes up to "jp2c" for a JP2 file.
    static Uint32 calculateCodeStreamOffset(const Uint8* data, Uint32 length);

    Uint32 getFirstFragment() const { return firstFragment_; }
    /// The frame's last item: the one with the end of the code stream.
    Uint32 getLastFragment() const
    {
        return fragments_.empty() ? firstFragment_ : firstFragment_ + static_cast<Uint32>(fragments_.size()) - 1;
    }
    Uint32 getCurrentFragment() const { return currentFragment_; }
    Uint32 getCodeStreamOffset() const { return codeStreamOffset_; }
    Uint64 getPosition() const { return position_; }
    /// Bytes the engine may read: from the code stream's start to the end of the last item.
    Uint64 getCodeStreamLength() const { return totalLength_ - codeStreamOffset_; }
    /// False when the frame has no item at all.
    bool hasData() const { return !fragments_.empty(); }

private:
    struct Fragment
    {
        const Uint8* data;
        Uint32 length;
        Uint64 start; // bytes of the frame's items before this one
    };

    bool appendFragment();
    bool fetch(Uint64 at, Uint8* out, std::size_t count);
    std::size_t fragmentAt(Uint64 at) const;
    void findFrameEnd();
    void endFrameAt(Uint64 end);
    void moveTo(Uint64 target);

    DcmPixelSequence* pixelSequence_;
    const std::vector<DcmPixelItem*>* items_;
    Uint32 firstFragment_;
    Uint64 position_ = 0;
    Uint32 codeStreamOffset_ = 0;
    Uint32 currentFragment_;
    Uint32 fragmentOffset_ = 0;
    Uint32 fragmentLength_ = 0;
    const Uint8* fragmentData_ = nullptr;
    std::vector<Fragment> fragments_;
    Uint64 totalLength_ = 0;
    bool dataEnded_ = false;
    opj_stream_t* stream_ = nullptr;
};
