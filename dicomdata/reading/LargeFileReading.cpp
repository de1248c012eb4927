// Large files read from disk: judged from their structure first, counted before a byte of their
// values is read, and the values the viewer does not show left where they lie.
#include "dicomdata/reading/FileReadingSteps.h"

#include "dicomdata/log/FileLines.h"
#include "dicomdata/memory/MemoryRefusals.h"
#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/reading/CutFiles.h"
#include "dicomdata/reading/FileBytes.h"
#include "dicomdata/reading/FileHolds.h"
#include "dicomdata/reading/FileOpening.h"
#include "dicomdata/reading/PixelsInFileBytes.h"
#include "dicomdata/reading/ValuesOnDisk.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/text/TextPadding.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcistrma.h"
#include "dcmtk/dcmdata/dcistrmf.h"

#include <algorithm>
#include <memory>

namespace QevDatapackage
{

namespace
{

// The top-level Pixel Data the toolkit left in the file as asked, `length` bytes; null otherwise.
DcmElement* PixelsLeftInFile(DcmDataset& dataset, std::uint32_t length)
{
    DcmElement* element = nullptr;
    if (dataset.findAndGetElement(DCM_PixelData, element, OFFalse).bad() || !element || element->valueLoaded() ||
        element->getLengthField() != length)
        return nullptr;
    return element;
}

// Counts the blocks a read through FileBlocks holds, in `reading`; false (said why, unless a stop
// came) when they cannot be.
bool ReadingFileBlocks(const std::string& path, const StopRequest& stopRequested, PixelBudget::Hold& reading)
{
    PixelBudget& budget = PixelBudget::Instance();
    constexpr std::uint64_t kBlockBytes = FileBlocks::kMostHeldBytes;
    std::string why;
    reading = budget.Reading(kBlockBytes, stopRequested, &why);
    if (reading || why.empty())
        return reading != nullptr;
    LOG_FILE_LINE(WARN, path, "its blocks cannot be read; file not read",
                  ": the " + std::to_string(kBlockBytes) + " bytes it is read through cannot be held: " + why +
                      "; file not read");
    MemoryRefusals::Note({PixelBudget::Refusal::Rule::FileShare, kBlockBytes, 0, budget.MostFileBytes()});
    return false;
}

// The whole frames of the Pixel Data a large file ends inside (KeepWholeFrames), counted before
// they are read from disk; left there when they cannot be held, the image saying why. The bytes
// they take, to be read.
std::uint64_t KeepWholeFramesOnDisk(DcmDataset& dataset, FileBlocks& blocks, std::uint64_t start,
                                    const SequenceNesting::ValueLocation& location, std::int32_t transferSyntax,
                                    FileHolds& holds, QevDicomImage::SeparatePixels& pixels)
{
    DatasetBytes bytes;
    bytes.size = blocks.Size() - start;
    bytes.read = [&blocks, start](std::uint64_t offset, unsigned char* out, std::size_t count) {
        return blocks.Read(start + offset, out, count);
    };
    const std::string path = blocks.Path();
    bytes.source = [path, start](std::uint64_t offset) -> DcmInputStreamFactory* {
        return new DcmInputFileStreamFactory(path.c_str(), static_cast<offile_off_t>(start + offset));
    };
    const std::uint64_t kept = KeepWholeFrames(dataset, location, transferSyntax, bytes, pixels);
    if (kept == 0 || (holds.StoredPixels(kept, false, pixels.problem) && ReadWholeFrames(dataset)))
        return kept;
    dataset.findAndDeleteElement(DCM_PixelData);
    pixels.wholeFrames = 0;
    pixels.declaredFrames = 0;
    return 0;
}

} // namespace

LargeFileRead ParseLargeFile(int fd, std::uint64_t fileLength, const QevDicomPreINFO& header, const WalkBounds& bounds,
                             FileHolds& holds, PixelBudget::Hold& reading, ParsedFile& parsed)
{
    if (fileLength < kValueOnDiskBytes)
        return LargeFileRead::Small;
    const std::string path = header.GetFilePath();
    const StopRequest& stopRequested = bounds.stopRequested;
    // The walk keeps the blocks it read last and gives the others back as it passes them: what
    // the toolkit reads after it, it reads again.
    auto blocks = std::make_unique<FileBlocks>(fd, fileLength, path);
    const StreamAt walkOpen = [&blocks](offile_off_t at) {
        return at < 0 || !blocks ? nullptr : blocks->StreamAt(static_cast<std::uint64_t>(at));
    };
    parsed.fileLength = fileLength;
    std::int32_t datasetOffset = header.GetDatasetOffset();
    std::int32_t transferSyntax = header.GetTransferSyntax();
    parsed.fromPathOnly = datasetOffset == 0;
    if (parsed.fromPathOnly && !ReadFileStart(walkOpen, path, fileLength, bounds, datasetOffset, transferSyntax))
        return LargeFileRead::NotLoaded;
    // A deflated dataset is judged as it is inflated, counted as it grows.
    if (IsDeflated(transferSyntax))
        return LargeFileRead::Small;
    // What the walk and the toolkit read is counted before it is kept (its dataset, its pixels as
    // stored): only the blocks held while they read are counted here, until the images are made.
    if (!ReadingFileBlocks(path, stopRequested, reading))
        return LargeFileRead::NotLoaded;
    SequenceNesting::ValueLocation pixelLocation;
    SequenceNesting::Structure found;
    if (RefusedByItsStructure(walkOpen, datasetOffset, transferSyntax, SequenceNesting::Stop::AtEnd, path, bounds,
                              0xFFFFFFFFu, &pixelLocation, nullptr, &found))
        return LargeFileRead::NotLoaded;
    parsed.datasetOffset = datasetOffset;
    parsed.syntax.declared = transferSyntax;
    parsed.syntax.read = transferSyntax;
    parsed.keptBytes = KeptFileBytes(found) - found.onDiskBytes;
    // Native pixels are read on their own into memory of the pixel arena, as from a file's bytes.
    const bool pixelsApart =
        IsNativeLittleEndian(transferSyntax) && pixelLocation.found && pixelLocation.length >= kSeparatePixelBytes;

    // The dataset, then the pixels as stored, are counted before a byte of their values is read:
    // a dataset that cannot be held is not read, pixels that cannot be held stay in the file.
    if (std::string why; !holds.Dataset(parsed.keptBytes, parsed.fromPathOnly && found.directoryRecords, why))
    {
        LOG_FILE_LINE(WARN, path, "dataset cannot be held; file not read", ": " + why + "; file not read");
        return LargeFileRead::NotLoaded;
    }
    // Of a file that ends inside its pixel data, the frames that are whole are counted once they are
    // found, below.
    const FileEnd end = WhereItEnds(found);
    bool pixelsLeft = false;
    if (end != FileEnd::InPixels && found.pixelBytes > 0 &&
        !holds.StoredPixels(found.pixelBytes, false, parsed.pixels.problem))
        pixelsLeft = true;

    {
        // Pixels left in the file are not met at all (nor, in a file cut there, the cut): the
        // dataset ends where they start. A file that ends in an element after them is read up to it.
        const bool endBeforePixels = (pixelsLeft && pixelLocation.started) || end == FileEnd::InPixels;
        const std::uint64_t start = static_cast<std::uint64_t>(datasetOffset);
        const std::uint64_t dataEnd = endBeforePixels               ? start + pixelLocation.elementOffset
                                      : end == FileEnd::AfterPixels ? start + found.endsInElementAt
                                                                    : fileLength;
        const std::unique_ptr<DcmInputStream> stream = blocks->StreamAt(start, dataEnd);
        if (!stream || stream->status().bad())
        {
            LOG_FILE_LINE(WARN, path, "cannot be opened");
            return LargeFileRead::NotLoaded;
        }
        parsed.dataset = std::make_shared<DcmDataset>();
        DcmDataset& dataset = *parsed.dataset;
        // Every longer value is left in the file by the toolkit, and those the viewer shows are
        // read after it: the toolkit leaves them all or none.
        std::uint32_t maxReadLength = static_cast<std::uint32_t>(kValueOnDiskBytes - 1);
        if (pixelsApart)
            maxReadLength = std::min(maxReadLength, pixelLocation.length - 1);
        const E_TransferSyntax xfer = transferSyntax < 0 ? EXS_Unknown : static_cast<E_TransferSyntax>(transferSyntax);
        dataset.transferInit();
        const OFCondition status = pixelsLeft && !endBeforePixels
                                       ? dataset.readUntilTag(*stream, xfer, EGL_noChange, maxReadLength, DCM_PixelData)
                                       : dataset.read(*stream, xfer, EGL_noChange, maxReadLength);
        dataset.transferEnd();
        if (status.bad())
        {
            LogDatasetNotRead(path, status);
            return LargeFileRead::NotLoaded;
        }
        TrimTextPadding(dataset);
        DcmElement* apart = pixelsApart && !pixelsLeft ? PixelsLeftInFile(dataset, pixelLocation.length) : nullptr;
        const std::uint64_t kept =
            end == FileEnd::InPixels
                ? KeepWholeFramesOnDisk(dataset, *blocks, start, pixelLocation, transferSyntax, holds, parsed.pixels)
                : 0;
        const std::uint64_t mostRead =
            found.valueBytes - found.onDiskBytes + (pixelsLeft || apart ? 0 : found.pixelBytes) + kept;
        std::string why;
        if (!ReadKeptValues(dataset, apart, mostRead, why))
        {
            LOG_FILE_LINE(WARN, path, "dataset cannot be read", ": dataset cannot be read (" + why + ")");
            return LargeFileRead::NotLoaded;
        }
        if (apart)
        {
            parsed.pixels =
                PixelsFromDisk(dataset, fd, static_cast<std::uint64_t>(datasetOffset) + pixelLocation.offset,
                               pixelLocation.length, why);
            if (!parsed.pixels.bytes)
            {
                LOG_FILE_LINE(WARN, path, "cannot be read", ": cannot be read (" + why + ")");
                return LargeFileRead::NotLoaded;
            }
        }
        if (transferSyntax < 0)
            parsed.syntax.declaredUid = DeclaredTransferSyntax(walkOpen);
        LogFileEnd(path, found, parsed.pixels);
    }
    // Decoding may take as much memory again: the blocks go first.
    blocks.reset();
    return LargeFileRead::Loaded;
}

} // namespace QevDatapackage
