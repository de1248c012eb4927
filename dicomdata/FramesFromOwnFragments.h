#pragma once

#include "dcmtk/config/osconfig.h"

#include "dicomdata/FrameValues.h"

#include "dcmtk/dcmdata/dcxfer.h"

#include <cstdint>
#include <string>
#include <vector>

class DcmItem;
class DcmPixelSequence;

namespace QevDatapackage
{

enum class OwnFragmentsResult
{
    Decoded,
    Failed,  ///< a decoder refused a frame
    Stopped, ///< `stopRequested` said stop
};

/// Decodes the frames of `fragments`, the top-level encapsulated Pixel Data of `dataset` in
/// `xfer`, whose fragments `starts` names (FrameFragments::Starts): each frame from a pixel
/// sequence of its own that holds a copy of its fragments' bytes, through the toolkit's decoder of
/// one frame, so no decoder steps through the whole list; the frames side by side on the pixel
/// threads. Frame k goes to `out` + k x `frameBytes`. The pixels are those of the decoder of the
/// whole object: each frame's decoder reads the dataset's pixel attributes, with the Planar
/// Configuration the whole JPEG decoder chooses, and the Planar Configuration the decoders settle
/// on is written back into the dataset; `colourModel` is the first frame's decoded Photometric
/// Interpretation. Only the thread that calls asks `stopRequested`, between frames. When an RLE
/// frame's segments do not decode to its image, it failed and `problem` says why (RleFrameProblem).
OwnFragmentsResult DecodeFramesFromOwnFragments(DcmItem& dataset, DcmPixelSequence& fragments, E_TransferSyntax xfer,
                                                const std::vector<std::uint32_t>& starts, std::uint64_t frameBytes,
                                                unsigned char* out, const StopRequest& stopRequested,
                                                std::string& colourModel, std::string& problem);

} // namespace QevDatapackage
