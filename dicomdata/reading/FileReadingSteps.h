#pragma once

// The steps of a file's way through reading, in the order it meets them: its start and structure
// judged (FileStructure.cpp), its dataset parsed and counted, from disk for a large file
// (LargeFileReading.cpp) or from its bytes read whole (WholeFileReading.cpp), its images made
// (ImageMaking.cpp). Only the reader uses them (DicomFileReading.cpp).

#include "dcmtk/config/osconfig.h"

#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/reading/FilePixelDecoding.h"
#include "dicomdata/reading/SequenceNesting.h"
#include "dicomdata/records/QevDicomImage.h"

#include "dcmtk/ofstd/offile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class DcmDataset;
class DcmInputStream;
class DcmMetaInfo;

namespace QevDatapackage
{

class FileHolds;
class InflatingBytes;
class QevDicomPreINFO;
struct HeldFileBytes;

/// The longest value a header read takes into memory.
constexpr std::uint32_t kMaxReadLength = 4096;

/// Opens a new stream on the file's bytes at an offset from the file's start; null when it cannot.
using StreamAt = std::function<std::unique_ptr<DcmInputStream>(offile_off_t)>;

/// What a reading call passes down to the walks of its file: the limits raised for the bytes it
/// stores.
struct WalkBounds
{
    SequenceNesting::Limits limits;
    const StopRequest& stopRequested;
};

/// One line saying why the toolkit's file stream could not be had: its status names the system's error.
void LogCannotOpen(const std::string& path, const DcmInputStream* stream);

/// Reads the meta header at the stream's position into `metaInfo`; false when it cannot be read.
bool ReadMetaHeader(DcmInputStream& stream, DcmMetaInfo& metaInfo);

/// The start of a file whose header was made from a path only: "DICM", and a meta header whose
/// structure the toolkit may read; sets where the dataset starts and its transfer syntax (-1 for
/// one the toolkit does not know). False, said in one line, when it is not so.
bool ReadFileStart(const StreamAt& open, const std::string& path, std::uint64_t fileLength, const WalkBounds& bounds,
                   std::int32_t& datasetOffset, std::int32_t& transferSyntax);

/// True when the structure from `offset` on is one the toolkit must not read: sequences nesting
/// deeper than its recursive reader can follow, a value reaching past the end of the file, a
/// directory record type too long to be one, or more than the limits let it build or step
/// through; the meta header is walked as its own group. Logged in one line, unless a stop request
/// ended the walk. `pixelData`, when given, is where the walk found the top-level Pixel Data's
/// value. `inflating`, when given, is the deflated dataset the walk inflates as it reads. `found`,
/// when given, is what the walk found.
bool RefusedByItsStructure(const StreamAt& open, offile_off_t offset, std::int32_t transferSyntax,
                           SequenceNesting::Stop stop, const std::string& path, const WalkBounds& bounds,
                           std::uint32_t stopTag = 0xFFFFFFFFu, SequenceNesting::ValueLocation* pixelData = nullptr,
                           const InflatingBytes* inflating = nullptr, SequenceNesting::Structure* found = nullptr);

/// Whether the transfer syntax (the toolkit's code) deflates the dataset.
bool IsDeflated(std::int32_t transferSyntax);

/// What keeping the records of a file whose dataset the walk `found` costs, its top-level Pixel
/// Data (counted on its own) aside, about.
std::uint64_t KeptFileBytes(const SequenceNesting::Structure& found);

/// The Transfer Syntax UID the meta header names, read again from the file's start; empty without one.
std::string DeclaredTransferSyntax(const StreamAt& open);

/// A file's dataset as parsed, before its pixels are made native.
struct ParsedFile
{
    std::shared_ptr<DcmDataset> dataset;
    QevDicomImage::SeparatePixels pixels;
    FileSyntax syntax;
    std::int32_t datasetOffset = 0;
    /// The file's length on disk.
    std::uint64_t fileLength = 0;
    /// The header was made from a path only: a full one is to be made.
    bool fromPathOnly = false;
    /// What keeping its dataset and records costs (KeptFileBytes).
    std::uint64_t keptBytes = 0;
};

/// Parses the file whose bytes `file` holds (all of them, read whole), from `header`'s dataset
/// offset (from the file's start for a header made from a path only or none), and counts its
/// dataset and stored pixels in `holds`; pixels that cannot be held are dropped, the image saying
/// why. A deflated dataset is inflated into `file`, counted as it grows. The bytes are let go
/// unless the pixels stay in them. False (said why, unless a stop came) when it is not read.
bool ParseWholeFile(HeldFileBytes& file, const QevDicomPreINFO* header, const std::string& path,
                    const WalkBounds& bounds, FileHolds& holds, ParsedFile& parsed);

/// How the reading of a file from disk went.
enum class LargeFileRead
{
    Small,     ///< the file is read whole into memory instead
    Loaded,    ///< its dataset is parsed and counted
    NotLoaded, ///< it is not read; said why, unless a stop came
};

/// Parses a large file (kValueOnDiskBytes or more, not deflated) behind the open `fd` of
/// `fileLength` bytes from disk: its structure is walked first, its dataset and pixels are counted
/// in `holds` before a byte of their values is read, pixels that cannot be held are not read (the
/// image says why), and values the viewer does not show stay in the file (StaysOnDisk). `reading`
/// counts the blocks read and the toolkit's copy of their values until the images are made.
LargeFileRead ParseLargeFile(int fd, std::uint64_t fileLength, const QevDicomPreINFO& header,
                             const WalkBounds& bounds, FileHolds& holds, PixelBudget::Hold& reading,
                             ParsedFile& parsed);

/// A presentation state: not an image.
bool IsPresentationState(DcmDataset& dataset);

/// A DICOMDIR: its records name the files to read.
bool IsDicomDir(DcmDataset& dataset);

/// Makes the images of a parsed file whose dataset and stored pixels `holds` counts: its pixels made
/// native and kept in one form, `header` replaced by a full one when it was made from a path only, a
/// DICOMDIR's groups read instead (false when `expandDicomDir` is false or there are no `groups`).
bool MakeImages(ParsedFile& parsed, FileHolds& holds, std::shared_ptr<QevDicomPreINFO>& header,
                const std::string& path, std::shared_ptr<QevDicomImage>& image, DicomFileGroups* groups,
                bool expandDicomDir, const WalkBounds& bounds);

} // namespace QevDatapackage
