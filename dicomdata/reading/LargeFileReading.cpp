// Large files read from disk: judged from their structure first, counted before a byte of their
// values is read, and the values the viewer does not show left where they lie.
#include "dicomdata/reading/FileReadingSteps.h"

#include "dicomdata/log/FileLines.h"
#include "dicomdata/memory/PixelBudget.h"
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

} // namespace

LargeFileRead ParseLargeFile(int fd, std::uint64_t fileLength, const QevDicomPreINFO& header,
                             const WalkBounds& bounds, FileHolds& holds, PixelBudget::Hold& reading,
                             ParsedFile& parsed)
{
    if (fileLength < kValueOnDiskBytes)
        return LargeFileRead::Small;
    const std::string path = header.GetFilePath();
    const StopRequest& stopRequested = bounds.stopRequested;
    // The walk and the toolkit read each block once: the toolkit reads what was walked.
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
    // The blocks read and the toolkit's copy of their values count as a file read whole does, until
    // its images are made.
    reading = PixelBudget::Instance().Reading(2 * fileLength, stopRequested);
    if (!reading)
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
    const bool pixelsApart = IsNativeLittleEndian(transferSyntax) && pixelLocation.found &&
                             pixelLocation.length >= kSeparatePixelBytes;

    // The dataset, then the pixels as stored, are counted before a byte of their values is read:
    // a dataset that cannot be held is not read, pixels that cannot be held stay in the file.
    if (std::string why; !holds.Dataset(parsed.keptBytes, parsed.fromPathOnly && found.directoryRecords, why))
    {
        LOG_FILE_LINE(WARN, path, "dataset cannot be held; file not read", ": " + why + "; file not read");
        return LargeFileRead::NotLoaded;
    }
    bool pixelsLeft = pixelLocation.cut;
    if (pixelLocation.cut)
        parsed.pixels.problem = CutPixelsProblem(pixelLocation, datasetOffset, fileLength);
    else if (found.pixelBytes > 0 && !holds.StoredPixels(found.pixelBytes, false, parsed.pixels.problem))
        pixelsLeft = true;

    {
        // Pixels left in the file are not met at all (nor, in a file cut there, the cut): the
        // dataset ends where they start.
        const bool endBeforePixels = pixelsLeft && pixelLocation.started;
        const std::uint64_t start = static_cast<std::uint64_t>(datasetOffset);
        const std::unique_ptr<DcmInputStream> stream =
            blocks->StreamAt(start, endBeforePixels ? start + pixelLocation.elementOffset : fileLength);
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
        const E_TransferSyntax xfer =
            transferSyntax < 0 ? EXS_Unknown : static_cast<E_TransferSyntax>(transferSyntax);
        dataset.transferInit();
        const OFCondition status =
            pixelsLeft && !endBeforePixels
                ? dataset.readUntilTag(*stream, xfer, EGL_noChange, maxReadLength, DCM_PixelData)
                : dataset.read(*stream, xfer, EGL_noChange, maxReadLength);
        dataset.transferEnd();
        if (status.bad())
        {
            LOG_FILE_LINE(WARN, path, "dataset cannot be read",
                          ": dataset cannot be read (" + std::string(status.text()) + ")");
            return LargeFileRead::NotLoaded;
        }
        TrimTextPadding(dataset);
        DcmElement* apart = pixelsApart && !pixelsLeft ? PixelsLeftInFile(dataset, pixelLocation.length) : nullptr;
        const std::uint64_t mostRead =
            found.valueBytes - found.onDiskBytes + (pixelsLeft || apart ? 0 : found.pixelBytes);
        std::string why;
        if (!ReadKeptValues(dataset, apart, mostRead, why))
        {
            LOG_FILE_LINE(WARN, path, "dataset cannot be read", ": dataset cannot be read (" + why + ")");
            return LargeFileRead::NotLoaded;
        }
        if (apart)
        {
            parsed.pixels = PixelsFromDisk(
                dataset, fd, static_cast<std::uint64_t>(datasetOffset) + pixelLocation.offset, pixelLocation.length,
                why);
            if (!parsed.pixels.bytes)
            {
                LOG_FILE_LINE(WARN, path, "cannot be read", ": cannot be read (" + why + ")");
                return LargeFileRead::NotLoaded;
            }
        }
        if (transferSyntax < 0)
            parsed.syntax.declaredUid = DeclaredTransferSyntax(walkOpen);
    }
    // Decoding may take as much memory again: the blocks go first.
    blocks.reset();
    return LargeFileRead::Loaded;
}

} // namespace QevDatapackage
