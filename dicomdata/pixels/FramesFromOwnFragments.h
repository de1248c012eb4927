#pragma once

#include "dcmtk/config/osconfig.h"

#include "dicomdata/records/FrameValues.h"

#include "dcmtk/dcmdata/dcxfer.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class DcmItem;
class DcmPixelSequence;

namespace QevDatapackage
{

/// Why each frame that did not decode did not, by frame (0 for the first).
using FrameProblems = std::map<std::uint64_t, std::string>;

enum class OwnFragmentsResult
{
    Decoded, ///< every frame but those named in the problems
    Failed,  ///< no frame decoded (the problems say why), or their fragments could not be had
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
/// Interpretation. RLE frames are decoded by the viewer's own decoder (RleDecoder), each its
/// fragments' bytes where they lie; the segments it cuts by their pad byte in the frames kept count
/// in RleNotes. A frame that does not decode is named in `frameProblems` with why, and the others
/// are kept (its bytes in `out` are then whatever the decoder left). What a decoder throws (memory
/// that cannot be had) is thrown once every thread has stopped. Only the thread that calls asks
/// `stopRequested`, between frames. At most `decoders` frames decode at once (the memory counted
/// for them holds no more).
OwnFragmentsResult DecodeFramesFromOwnFragments(DcmItem& dataset, DcmPixelSequence& fragments, E_TransferSyntax xfer,
                                                const std::vector<std::uint32_t>& starts, std::uint64_t frameBytes,
                                                unsigned char* out, const StopRequest& stopRequested,
                                                std::string& colourModel, FrameProblems& frameProblems,
                                                unsigned decoders);

} // namespace QevDatapackage
