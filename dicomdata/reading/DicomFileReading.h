#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dicomdata/reading/SequenceNesting.h"
#include "dicomdata/records/FrameValues.h"
#include "dicomdata/records/QevDicomImage.h"

class DcmDataset;
class DcmInputStream;
class DcmMetaInfo;

namespace QevDatapackage
{

class QevDicomPreINFO;

/// Groups of image files referenced by a DICOMDIR; each inner list is handled like the file list
/// of one folder. The reading functions only append to it.
using DicomFileGroups = std::vector<std::vector<std::string>>;

/// File-level reading of the loading pipeline. None of these throws on bad files; each reports by
/// its result and logs why a DICOM file was refused. Safe to call on several threads at once
/// (each call uses its own stream and dataset); the decoders must be registered before.

/// Sets the toolkit's reading options the viewer relies on: standard elements that an explicit VR
/// file stores as UN (its writer did not know them) are read with their dictionary VR, so a UID
/// stays a UID and a sequence a sequence. Every reading function below calls it; idempotent.
void PrepareDicomReading();

/// True when `path` is a regular file; otherwise logs in one line why it is not read (a FIFO, a
/// socket, a device, a folder, a link to nothing, a path that cannot be examined). Only the type is
/// looked at: nothing is opened, so a FIFO or a device never blocks the reader.
bool IsFileToRead(const std::string& path);

/// DCMTK transfer-syntax code of (0002,0010) in `metaInfo`; -1 when absent, unknown or `metaInfo` is null.
std::int32_t GetTransferSyntax(DcmMetaInfo* metaInfo);

/// Part 10 test: "DICM" at byte 128. On true the stream is back at its start; on false its
/// position is undefined.
bool IsDicomFile(DcmInputStream& stream);

/// Appends the IMAGE records of a DICOMDIR as groups of consecutive files of one folder, each file
/// once, where first named. A file ID is looked up only below the DICOMDIR's folder, each component
/// by its exact name, else by the one name matching it ignoring case (the first in byte order of
/// several). A record naming the DICOMDIR itself, another DICOMDIR file, nothing that exists or a
/// file reached through a link leading out is skipped; one log line per cause says how many and
/// which. `stopRequested` is asked per record and per component: true gives false, appending nothing.
/// True when at least one group was appended.
bool ReadDicomDir(const std::string& dicomDirPath, const std::shared_ptr<DcmDataset>& dataset, DicomFileGroups& groups,
                  const StopRequest& stopRequested = StopRequest());

/// Reads meta header and dataset up to (0020,000E) into `header`. A DICOMDIR gives its groups
/// instead (or false when `expandDicomDir` is false). Presentation states and non-DICOM files give false.
/// What is read there must keep within `limits` (else the file is refused in one log line);
/// `stopRequested` is asked while it is walked and while a DICOMDIR's records are read: true gives
/// no header and no group. Memory the system does not give refuses the file as LoadFile does.
bool PreLoadFile(const std::string& path, std::shared_ptr<QevDicomPreINFO>& header, DicomFileGroups& groups,
                 bool expandDicomDir = true, const StopRequest& stopRequested = StopRequest(),
                 const SequenceNesting::Limits& limits = SequenceNesting::Limits());

/// Reads the whole file behind `header` (parsing from its dataset offset when it was pre-read),
/// converts the pixel data to explicit VR little endian and makes the image of its first frame
/// (the others are reached through GetNextFrame). A compression without a decoder still gives
/// images, without pixel data. A header made from a path only is replaced by a full one.
/// A DICOMDIR met through a path-only header gives its groups (false when `expandDicomDir` is false).
/// The whole file must keep within `limits`, as the pre-read judges what it reads.
/// `stopRequested` is asked while the file is walked and while the values of the frames or a
/// DICOMDIR's records are read: true gives no image and no group. Memory the budget let through but
/// the system does not give (std::bad_alloc) refuses this file alone, in one line, counted for the
/// status line (MemoryRefusals::NoteNotRead); the command reading it goes on with the next.
bool LoadFile(std::shared_ptr<QevDicomPreINFO>& header, std::shared_ptr<QevDicomImage>& image, DicomFileGroups& groups,
              bool expandDicomDir = true, const StopRequest& stopRequested = StopRequest(),
              const SequenceNesting::Limits& limits = SequenceNesting::Limits());

/// The record of the first frame of `dataset`, with the values of all its frames read (the other
/// frames' records are made from them on demand); null when `stopRequested` said stop. With
/// `pixels`, the frames take their pixels from there instead of the dataset's Pixel Data.
std::shared_ptr<QevDicomImage>
CreateImages(const std::shared_ptr<QevDicomPreINFO>& header, const std::shared_ptr<DcmDataset>& dataset,
             const QevDicomImage::SeparatePixels& pixels = QevDicomImage::SeparatePixels(),
             const StopRequest& stopRequested = StopRequest());

/// Parses a complete Part 10 file held in memory into images (no header, no DICOMDIR expansion).
/// Used by tests and the fuzzer; false when the bytes are not a loadable DICOM object.
bool LoadFromMemory(const unsigned char* data, std::size_t size, std::shared_ptr<QevDicomImage>& image,
                    const SequenceNesting::Limits& limits = SequenceNesting::Limits());

} // namespace QevDatapackage
