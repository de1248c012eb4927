/*
 * Decodes RLE frames from a list of fragments into a caller's buffer, putting the byte segments
 * back together into samples. ListFragments and RleImage::Of gather the pieces and the shape;
 * DecodeRleFrameAt then chooses the pieces a frame may use and DecodeRleFrame reads their header.
 * For each segment a PieceCursor walks the pieces and feeds a SegmentRuns, which spreads the
 * decoded bytes to their places. The cursor does not return to an earlier piece, so segments must
 * come in order, and the piece it ends on tells where the next frame starts.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/pixels/RleDecoder.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"

#include <algorithm>
#include <cstring>

namespace QevDatapackage
{

namespace
{

// Sixteen 32-bit words: the segment count and 15 offsets, hence the limit below.
constexpr std::uint64_t kHeaderBytes = 64;
constexpr unsigned kMostSegments = 15;

// Put together byte by byte, so neither the machine's byte order nor the alignment of `at`
// matters: 01 02 00 00 gives 513.
std::uint32_t WordAt(const unsigned char* at)
{
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

std::string Count(std::uint64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Said alike the JPEG code streams of another size than the image's.
std::string SegmentProblem(std::uint64_t decoded, const RleImage& image)
{
    return "RLE data decodes to a segment of " + Count(decoded, "byte", "bytes") + " where the header says " +
           std::to_string(image.columns) + " x " + std::to_string(image.rows) + ", " +
           Count(std::uint64_t(image.rows) * image.columns, "byte", "bytes");
}

// One segment's runs, fed in pieces: a run cut by the end of a piece goes on in the next. The
// first `room` bytes go to every `stride`-th byte of the output; the rest are only counted, so a
// segment that decodes past its frame says by how much.
class SegmentRuns
{
public:
    SegmentRuns(unsigned char* out, std::uint64_t room, std::size_t stride) : m_out(out), m_room(room), m_stride(stride)
    {
    }

    // A control byte below 0x80 announces control + 1 literal bytes, one above it 257 - control
    // copies of the next byte: 0x04 means five literals, 0xFE three copies. If just two of the
    // five are left in this piece, m_literal keeps 3 for the next call. Between calls at most one
    // of m_literal and m_replicate is above 0.
    void Feed(const unsigned char* data, std::uint64_t length)
    {
        const unsigned char* at = data;
        const unsigned char* const end = data + length;
        if (m_replicate > 0 && at < end)
        {
            Replicate(*at++, m_replicate);
            m_replicate = 0;
        }
        // The run may outlast this piece too; then `at` reaches `end` and the loop below does not
        // start, so no literal byte is taken for a control byte.
        if (m_literal > 0 && at < end)
        {
            const std::uint64_t run = std::min<std::uint64_t>(m_literal, std::uint64_t(end - at));
            Literal(at, run);
            at += run;
            m_literal -= static_cast<unsigned>(run);
        }
        while (at < end)
        {
            const unsigned control = *at++;
            if (control < 0x80)
            {
                const std::uint64_t run = std::min<std::uint64_t>(control + 1u, std::uint64_t(end - at));
                Literal(at, run);
                at += run;
                m_literal = control + 1u - static_cast<unsigned>(run);
            }
            else if (control > 0x80)
            {
                if (at < end)
                    Replicate(*at++, 257u - control);
                else
                    m_replicate = 257u - control;
            }
            // 0x80: nothing.
        }
    }

    std::uint64_t Decoded() const { return m_decoded; }

private:
    void Literal(const unsigned char* from, std::uint64_t run)
    {
        // The write is clipped to the room left while m_decoded counts the full run: with room for
        // 25 and 24 decoded, a run of 4 writes 1 byte and leaves the count at 28.
        if (m_decoded < m_room)
        {
            const std::uint64_t written = std::min(run, m_room - m_decoded);
            unsigned char* to = m_out + m_decoded * m_stride;
            if (m_stride == 1)
                std::memcpy(to, from, written);
            else
                for (std::uint64_t k = 0; k < written; ++k, to += m_stride)
                    *to = from[k];
        }
        m_decoded += run;
    }

    void Replicate(unsigned char value, std::uint64_t run)
    {
        if (m_decoded < m_room)
        {
            const std::uint64_t written = std::min(run, m_room - m_decoded);
            unsigned char* to = m_out + m_decoded * m_stride;
            if (m_stride == 1)
                std::memset(to, value, written);
            else
                for (std::uint64_t k = 0; k < written; ++k, to += m_stride)
                    *to = value;
        }
        m_decoded += run;
    }

    unsigned char* m_out;
    std::uint64_t m_room;
    std::size_t m_stride;
    std::uint64_t m_decoded = 0;
    unsigned m_literal = 0;   // bytes of a literal run still to come
    unsigned m_replicate = 0; // a replicate run whose byte is still to come
};

// A place in the frame's bytes, counted from its first piece's start, as the header counts.
class PieceCursor
{
public:
    // Needs at least one piece, as the methods read the current one without checking.
    PieceCursor(const RlePiece* pieces, std::size_t count) : m_pieces(pieces), m_count(count) {}

    // False when `offset` lies before the current piece or past the last.
    bool Seek(std::uint64_t offset)
    {
        if (offset < m_start)
            return false;
        // An offset between two pieces goes to the later one: with pieces of 100 and 50 bytes, 100
        // lands at the start of the second, and 150 at its end with nothing left to feed.
        while (offset >= m_start + m_pieces[m_index].length && m_index + 1 < m_count)
            Next();
        if (offset > m_start + m_pieces[m_index].length)
            return false;
        m_at = offset;
        return true;
    }

    // Feeds the bytes up to `end`; false when the pieces end first.
    bool FeedTo(std::uint64_t end, SegmentRuns& runs)
    {
        // `end` must not lie before m_at, or the length fed would wrap; DecodeRleFrame checks that
        // first. From 90 to 130 over pieces of 100 and 50 bytes, it feeds 10 bytes, then 30.
        for (;;)
        {
            const std::uint64_t stop = std::min(end, m_start + m_pieces[m_index].length);
            runs.Feed(m_pieces[m_index].bytes + (m_at - m_start), stop - m_at);
            m_at = stop;
            if (stop == end)
                return true;
            if (m_index + 1 == m_count)
                return false;
            Next();
        }
    }

    // Feeds the rest of the current piece.
    void FeedPiece(SegmentRuns& runs)
    {
        const std::uint64_t end = m_start + m_pieces[m_index].length;
        runs.Feed(m_pieces[m_index].bytes + (m_at - m_start), end - m_at);
        m_at = end;
    }

    // Moves to the next piece's start; false after the last.
    bool NextPiece()
    {
        if (m_index + 1 == m_count)
            return false;
        Next();
        return true;
    }

    // Counts the current piece as used up, since the next frame starts with a fragment of its own.
    std::size_t Taken() const { return m_index + 1; }

private:
    void Next()
    {
        m_start += m_pieces[m_index].length;
        m_at = m_start;
        ++m_index;
    }

    const RlePiece* m_pieces;
    std::size_t m_count;
    std::size_t m_index = 0;
    std::uint64_t m_start = 0; // of the current piece
    std::uint64_t m_at = 0;
};

} // namespace

// Appends one piece per fragment, empty ones included, so that indexes match the fragments. The
// pieces point into the pixel items' own memory and do not outlive it.
bool ListFragments(DcmPixelSequence& sequence, std::vector<RlePiece>& fragments)
{
    const unsigned long items = sequence.card();
    fragments.reserve(fragments.size() + (items > 1 ? items - 1 : 0));
    DcmObject* item = sequence.nextInContainer(nullptr); // the offset table
    while (item && (item = sequence.nextInContainer(item)) != nullptr)
    {
        auto* fragment = static_cast<DcmPixelItem*>(item);
        Uint8* bytes = nullptr;
        const Uint32 length = fragment->getLength();
        if (length > 0 && (fragment->getUint8Array(bytes).bad() || !bytes))
            return false;
        fragments.push_back(RlePiece{bytes, length});
    }
    return true;
}

bool RleImage::Of(DcmItem& item, RleImage& image)
{
    Uint16 rows = 0, columns = 0, samples = 1, bitsAllocated = 0, planar = 0;
    item.findAndGetUint16(DCM_Rows, rows);
    item.findAndGetUint16(DCM_Columns, columns);
    item.findAndGetUint16(DCM_SamplesPerPixel, samples);
    item.findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    item.findAndGetUint16(DCM_PlanarConfiguration, planar);
    image.rows = rows;
    image.columns = columns;
    image.samples = samples;
    image.bytesPerSample = bitsAllocated / 8u;
    image.planes = samples > 1 && planar == 1;
    // Three samples of 16 bits need 6 segments and pass; four of 32 bits need 16, more than the
    // header can name. Bits Allocated of 0 passes the remainder test but fails on the product.
    return rows > 0 && columns > 0 && bitsAllocated % 8 == 0 && samples * image.bytesPerSample >= 1 &&
           samples * image.bytesPerSample <= kMostSegments;
}

std::uint64_t RleImage::FrameBytes() const
{
    // Widened before multiplying: 65535 x 65535 x 3 would not fit 32 bits.
    return std::uint64_t(rows) * columns * samples * bytesPerSample;
}

// `out` must hold image.FrameBytes() bytes; when a problem comes back, part of them may already be
// written.
RleFrameResult DecodeRleFrame(const RlePiece* pieces, std::size_t count, const RleImage& image, unsigned char* out,
                              RleLastSegment last)
{
    RleFrameResult result;
    // The header is read through one pointer, so it must lie wholly in the first piece.
    if (count == 0 || pieces[0].length < kHeaderBytes)
    {
        result.problem = "RLE data holds a frame of " + Count(count > 0 ? pieces[0].length : 0, "byte", "bytes") +
                         ", shorter than its header of 64";
        return result;
    }
    const unsigned char* const header = pieces[0].bytes;
    const std::uint32_t segments = WordAt(header);
    const unsigned wanted = image.samples * image.bytesPerSample;
    // The match also bounds the offsets read below: with at most 15 segments, as RleImage::Of
    // allows, the last offset starts at byte 60 of the 64.
    if (segments != wanted)
    {
        result.problem = "RLE data holds a frame of " + Count(segments, "segment", "segments") +
                         " where the header says " + Count(image.samples, "sample", "samples") + " of " +
                         std::to_string(8 * image.bytesPerSample) + " bits, " + Count(wanted, "segment", "segments");
        return result;
    }
    const std::uint64_t pixels = std::uint64_t(image.rows) * image.columns;
    PieceCursor cursor(pieces, count);
    for (unsigned k = 0; k < segments; ++k)
    {
        const std::uint64_t start = WordAt(header + 4 * (k + 1));
        const bool lastSegment = k + 1 == segments;
        // The header names no end for the last segment; its start stands in, so that the order
        // check passes.
        const std::uint64_t end = lastSegment ? start : WordAt(header + 4 * (k + 2));
        if (end < start || !cursor.Seek(start))
        {
            result.problem = "RLE data names segments out of order or past their frame";
            return result;
        }
        // Segment k holds byte (bytesPerSample - 1 - k % bytesPerSample) of sample k / bytesPerSample.
        const unsigned sample = k / image.bytesPerSample;
        // The most significant byte comes first. For three samples of 16 bits and 100 pixels,
        // segment 2 is the high byte of sample 1: by plane it starts at 200 + 1 with stride 2, by
        // pixel at 2 + 1 with stride 6.
        const unsigned byte = image.bytesPerSample - 1 - k % image.bytesPerSample;
        const std::uint64_t sampleStart = image.planes ? std::uint64_t(sample) * pixels * image.bytesPerSample
                                                       : std::uint64_t(sample) * image.bytesPerSample;
        const std::size_t stride = image.planes ? image.bytesPerSample : std::size_t(wanted);
        SegmentRuns runs(out + sampleStart + byte, pixels, stride);
        if (!lastSegment)
        {
            if (!cursor.FeedTo(end, runs))
            {
                result.problem = "RLE data names segments out of order or past their frame";
                return result;
            }
        }
        else
        {
            // When reading on, further pieces are taken only until the segment is full, as the
            // next one then belongs to the following frame. Otherwise all the pieces given are
            // this frame's and are decoded to the end.
            cursor.FeedPiece(runs);
            const bool readsOn = last == RleLastSegment::ReadsOn;
            while ((!readsOn || runs.Decoded() < pixels) && cursor.NextPiece())
                cursor.FeedPiece(runs);
        }
        // One byte too many is tolerated and counted, as `runs` left it unwritten: 5 x 5 pixels
        // may decode to 26 bytes, while 24 or 27 refuse the frame.
        if (runs.Decoded() == pixels + 1)
            ++result.padded;
        else if (runs.Decoded() != pixels)
        {
            result.problem = SegmentProblem(runs.Decoded(), image);
            return result;
        }
    }
    result.pieces = cursor.Taken();
    return result;
}

RleFrameResult DecodeRleFrameAt(const RlePiece* fragments, std::size_t count, std::size_t& at, bool fragmentEach,
                                const RleImage& image, unsigned char* out)
{
    if (at >= count)
    {
        RleFrameResult result;
        result.problem = "RLE data holds fewer fragments than frames";
        return result;
    }
    // With 5 fragments for 2 frames, the first frame's end is unknown, so it is offered all five;
    // if it takes 3, `at` goes from 0 to 3 and the second starts there. With a fragment each, a
    // frame cut short cannot read into its neighbour.
    RleFrameResult result = fragmentEach
                                ? DecodeRleFrame(fragments + at, 1, image, out, RleLastSegment::EndsWithThePieces)
                                : DecodeRleFrame(fragments + at, count - at, image, out, RleLastSegment::ReadsOn);
    at += result.pieces;
    return result;
}

} // namespace QevDatapackage
