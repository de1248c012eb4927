#pragma once

#include <cstdint>
#include <string>

class DcmDataset;

namespace QevDatapackage
{

/// What each segment of RLE frames decodes to. A segment holds one byte of every pixel: it decodes
/// to exactly Rows x Columns bytes. The toolkit's decoders cut a longer one at the frame's end (a
/// frame of 128 x 128 in an image of 64 x 64 shows folded, runs past the frame's bytes garbled)
/// and fill a shorter one with its last byte, without an error; these say so before they run. A
/// header the decoders refuse themselves (no segments, offsets past the bytes) is left to them.

/// Why the RLE frame in `length` bytes at `frame` does not decode to `columns` x `rows`, each
/// segment read as the toolkit's decoder of one frame reads it: from its offset to the next
/// segment's, the last to the frame's end. Empty when every segment decodes to Rows x Columns bytes.
std::string RleFrameProblem(const unsigned char* frame, std::uint64_t length, unsigned rows, unsigned columns);

/// The same of every frame of the top-level RLE Pixel Data of `dataset`, found as the toolkit's
/// decoder of the whole object finds them: a frame from the fragment after the previous frame's
/// last, a segment reading on into the next fragments, the last one until it has decoded its bytes.
/// Empty for other pixel data.
std::string RleObjectProblem(DcmDataset& dataset);

} // namespace QevDatapackage
