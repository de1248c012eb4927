#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class DcmItem;
class DcmPixelSequence;

namespace QevDatapackage
{

/// The viewer's own RLE decoder, the one every path decodes with (RleCodec registers it with the
/// toolkit in place of the toolkit's). A frame holds a 64-byte header and one segment per byte of
/// each sample, the most significant first; each segment's runs decode to Rows x Columns bytes.
/// The count byte 0x80 is a run of nothing, as the standard says (the toolkit's decoder took it for
/// 129 bytes). A segment that decodes to one byte more, as some encoders pad it, is cut to its
/// frame; one that decodes to fewer, or further past, leaves its frame undecoded with both sizes
/// named (the toolkit's decoders cut or filled such segments without a word).

/// The bytes of one fragment.
struct RlePiece
{
    const unsigned char* bytes = nullptr;
    std::uint64_t length = 0;
};

/// The bytes of the fragments of encapsulated pixel data (its offset table left out), appended to
/// `fragments` in one pass: the sequence finds an item by its number by counting from its first.
/// False when a fragment's bytes cannot be had.
bool ListFragments(DcmPixelSequence& sequence, std::vector<RlePiece>& fragments);

/// What an RLE frame decodes to, as the toolkit's decoders lay native pixels out: the samples of a
/// pixel side by side unless Planar Configuration is 1, each sample little endian.
struct RleImage
{
    unsigned rows = 0;
    unsigned columns = 0;
    unsigned samples = 1;
    unsigned bytesPerSample = 1;
    bool planes = false;

    /// The item holding the pixels' image: false when it has no size, or samples of no whole byte
    /// count or more than 15 segments' worth.
    static bool Of(DcmItem& item, RleImage& image);
    std::uint64_t FrameBytes() const;
};

struct RleFrameResult
{
    /// Why the frame was not decoded; empty when it was.
    std::string problem;
    /// Segments that decoded to one byte more than Rows x Columns, that byte left out.
    unsigned padded = 0;
    /// The pieces the frame took, from the first.
    std::size_t pieces = 0;
};

/// How a frame's last segment, whose end its header does not give, ends.
enum class RleLastSegment
{
    /// With the frame's last piece: the pieces are the frame's own fragments.
    EndsWithThePieces,
    /// With the first piece after which it has decoded Rows x Columns bytes or more: the pieces are
    /// all the fragments from the frame's first on, and the frame takes what it reads (so the
    /// toolkit's decoder of the whole object finds its frames, frames of several fragments too).
    ReadsOn,
};

/// Decodes the frame whose header starts the first of `count` pieces into `out`, which holds
/// FrameBytes(). The header's offsets count across the pieces.
RleFrameResult DecodeRleFrame(const RlePiece* pieces, std::size_t count, const RleImage& image, unsigned char* out,
                              RleLastSegment last);

/// Decodes the frame that starts at fragment `at` of `fragments` (those after the offset table), as
/// the decoder of the whole object finds frames, and moves `at` past it: a frame is its one
/// fragment when the object has no more fragments than frames (`fragmentEach`), else it reads on
/// (RleLastSegment::ReadsOn).
RleFrameResult DecodeRleFrameAt(const RlePiece* fragments, std::size_t count, std::size_t& at, bool fragmentEach,
                                const RleImage& image, unsigned char* out);

} // namespace QevDatapackage
