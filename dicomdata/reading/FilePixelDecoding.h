#pragma once

#include "dicomdata/records/FrameValues.h"
#include "dicomdata/records/QevDicomImage.h"

#include <cstdint>
#include <string>

class DcmDataset;

namespace QevDatapackage
{

class FileHolds;

/// The transfer syntax a file's dataset was read in and the one its meta header declares.
struct FileSyntax
{
    /// The toolkit's code of the declared syntax; -1 for one it does not know.
    std::int32_t declared = -1;
    /// The UID declared when the toolkit does not know it; empty otherwise.
    std::string declaredUid;
    /// The encoding the dataset was read in (explicit VR little endian for an inflated dataset).
    std::int32_t read = -1;
};

/// What DecodeFilePixels did.
struct FilePixelsDecoded
{
    /// The pixels are native now.
    bool decoded = false;
    /// Their decoded form could not be held, or is more than a file may take.
    bool refused = false;
    /// A stop request came between two frames: nothing is to be made of the file.
    bool stopped = false;
};

/// Makes the pixels of a file's `dataset` native (explicit VR little endian) where they are not: in
/// one value while they fit it, else a frame at a time into memory of the reader's own (`pixels`),
/// the decoded bytes counted in `holds` before a decoder runs. Pixels that cannot be made native
/// leave the images without pixels: `pixels`' problem says why (the first image's log line and its
/// cell show it). The file's lines of what the decoders met go to the log under `path`. Decoders
/// may step `mostSteps` times through the fragments.
FilePixelsDecoded DecodeFilePixels(DcmDataset& dataset, const FileSyntax& syntax, std::uint64_t mostSteps,
                                   const StopRequest& stopRequested, QevDicomImage::SeparatePixels& pixels,
                                   FileHolds& holds, const std::string& path);

} // namespace QevDatapackage
