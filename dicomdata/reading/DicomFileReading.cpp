#include "dcmtk/config/osconfig.h"

#include "dicomdata/reading/DicomFileReading.h"

#include "dicomdata/log/DicomDataLogger.h"
#include "dicomdata/log/FileLines.h"
#include "dicomdata/log/ToolkitMessages.h"
#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/pixels/ImagesInSequences.h"
#include "dicomdata/reading/FileBytes.h"
#include "dicomdata/reading/FileHolds.h"
#include "dicomdata/reading/FileOpening.h"
#include "dicomdata/reading/FilePixelDecoding.h"
#include "dicomdata/reading/FileReadingSteps.h"
#include "dicomdata/reading/PixelsInFileBytes.h"
#include "dicomdata/reading/SequenceNesting.h"
#include "dicomdata/reading/ValuesOnDisk.h"
#include "dicomdata/records/FrameValues.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/text/TextPadding.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcistrmb.h"
#include "dcmtk/dcmdata/dcistrmz.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmdata/dcvr.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace QevDatapackage
{

namespace
{

const std::uint32_t kMaxReadLength = 4096;
// No value is left on disk to be read later: a loaded image must not depend on its file.
const std::uint32_t kReadEverything = std::numeric_limits<std::uint32_t>::max();

bool IsPresentationState(DcmDataset& dataset)
{
    OFString modality;
    return dataset.findAndGetOFString(DCM_Modality, modality).good() && modality == "PR";
}

bool IsDicomDir(DcmDataset& dataset)
{
    return dataset.tagExists(DCM_DirectoryRecordSequence);
}

// Why the toolkit's file stream could not be had: its status names the system's error.
void LogCannotOpen(const std::string& path, const DcmInputStream* stream)
{
    LOG_FILE_LINE(WARN, path, "cannot be opened",
                  ": cannot be opened (" + std::string(stream ? stream->status().text() : "no stream") + ")");
}

bool ReadMetaHeader(DcmInputStream& stream, DcmMetaInfo& metaInfo)
{
    metaInfo.transferInit();
    const OFCondition status = metaInfo.read(stream, EXS_Unknown, EGL_noChange, kMaxReadLength);
    metaInfo.transferEnd();
    return status.good();
}

const std::uint32_t kAfterSeriesInstanceUID = 0x0020000Fu;

// What one element or item of a kept dataset costs beside its value (the toolkit's object of 130
// to 190 bytes, its place in its list, the allocation of its value and the image record's index of
// it), and what a kept file costs beside its dataset (its image record of 1.3 KB and frame values,
// its header, its place in its series and a share of its series' tile and thumbnail), about: in
// the viewer, 20,000 series of two small slices of 23 elements took 13 KB beside the pixels of
// each file loaded.
constexpr std::uint64_t kKeptElementBytes = 256;
constexpr std::uint64_t kKeptFileBytes = 8 * 1024;

} // namespace

std::uint64_t KeptFileBytes(const SequenceNesting::Structure& found)
{
    const std::uint64_t objects =
        found.elements + found.items - std::min<std::uint64_t>(found.topLevelPixelElements, 1);
    return kKeptFileBytes + kKeptElementBytes * objects + found.valueBytes;
}

bool RefusedByItsStructure(const StreamAt& open, offile_off_t offset, std::int32_t transferSyntax,
                           SequenceNesting::Stop stop, const std::string& path, const WalkBounds& bounds,
                           std::uint32_t stopTag, SequenceNesting::ValueLocation* pixelData,
                           const InflatingBytes* inflating, SequenceNesting::Structure* structure)
{
    const SequenceNesting::Limits& limits = bounds.limits;
    const SequenceNesting::Structure found = SequenceNesting::Examine([&] { return open(offset); }, transferSyntax,
                                                                      stop, stopTag, limits, bounds.stopRequested);
    if (found.stopped)
        return true;
    if (inflating && inflating->Failed())
    {
        if (!inflating->Error().empty())
            LOG_FILE_LINE(WARN, path, "deflated dataset not read",
                          ": its deflated dataset " + inflating->Error() + "; file not read");
        return true;
    }
    if (pixelData)
        *pixelData = found.pixelData;
    if (structure)
        *structure = found;
    std::string why;
    if (found.depth > limits.depth)
        why = "sequences nest deeper than " + std::to_string(limits.depth) + " levels";
    // The toolkit would reserve a declared length before it finds the bytes missing: a file
    // claiming 800 MB in a few kilobytes must not cost 800 MB. A file cut inside its Pixel Data
    // keeps what lies before: only the pixels are missing. Deflated data is judged by the bound
    // on what it may inflate to until it has all been inflated: a value beyond it, Pixel Data or
    // not, is not read, and the rest is not inflated to find where the data ends.
    else if (found.valueBeyondEnd && inflating && !inflating->Ended())
        why = "its deflated dataset declares a value that ends beyond " + std::to_string(inflating->Most()) + " bytes";
    else if (found.valueBeyondEnd && !(pixelData && pixelData->cut))
        why = "a value declares more bytes than the file holds";
    else if (found.recordTypeTooLong)
        why = "a directory record type longer than " + std::to_string(SequenceNesting::kMaxRecordType) + " characters";
    else if (found.outOfOrder > limits.outOfOrder)
        why = "more than " + std::to_string(limits.outOfOrder) + " elements out of tag order";
    else if (found.elements > limits.elements)
        why = "more than " + std::to_string(limits.elements) + " data elements";
    else if (found.items > limits.items)
        why = "more than " + std::to_string(limits.items) + " sequence items";
    else if (found.fragments > limits.fragments)
        why = "more than " + std::to_string(limits.fragments) + " pixel data fragments";
    else if (found.toolkitSteps > limits.toolkitSteps)
        why = "sorting its elements and finding its fragments would take the DICOM toolkit more than " +
              std::to_string(limits.toolkitSteps) + " steps";
    if (why.empty())
        return false;
    LOG_FILE_LINE(WARN, path, why + "; file not read");
    return true;
}

bool IsDeflated(std::int32_t transferSyntax)
{
    return transferSyntax >= 0 &&
           DcmXfer(static_cast<E_TransferSyntax>(transferSyntax)).getStreamCompression() != ESC_none;
}

namespace
{

// The largest whole the reader takes: offsets into a file are 32-bit signed.
constexpr std::size_t kMostBytes = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

// The first `count` bytes of the dataset at `datasetOffset`, in `bytes` and behind `stream`.
bool ReadBytesBefore(const StreamAt& open, std::int32_t datasetOffset, std::uint64_t count,
                     std::vector<unsigned char>& bytes, DcmInputBufferStream& stream)
{
    std::unique_ptr<DcmInputStream> from = open(datasetOffset);
    if (!from || from->status().bad() || count > std::numeric_limits<std::int32_t>::max())
        return false;
    bytes.resize(static_cast<std::size_t>(count));
    std::size_t done = 0;
    while (done < bytes.size())
    {
        const offile_off_t got = from->read(bytes.data() + done, static_cast<offile_off_t>(bytes.size() - done));
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    stream.setBuffer(bytes.data(), static_cast<offile_off_t>(bytes.size()));
    stream.setEos();
    return true;
}

} // namespace

std::string DeclaredTransferSyntax(const StreamAt& open)
{
    std::unique_ptr<DcmInputStream> stream = open(0);
    DcmMetaInfo metaInfo;
    OFString uid;
    if (!stream || !IsDicomFile(*stream) || !ReadMetaHeader(*stream, metaInfo) ||
        metaInfo.findAndGetOFString(DCM_TransferSyntaxUID, uid).bad())
        return std::string();
    return Printable(uid.c_str());
}

bool ReadFileStart(const StreamAt& open, const std::string& path, std::uint64_t fileLength, const WalkBounds& bounds,
                   std::int32_t& datasetOffset, std::int32_t& transferSyntax)
{
    std::unique_ptr<DcmInputStream> opened = open(0);
    if (!opened || opened->status().bad())
    {
        LogCannotOpen(path, opened.get());
        return false;
    }
    if (!IsDicomFile(*opened))
    {
        LogNotDicom(path, fileLength);
        return false;
    }
    if (RefusedByItsStructure(open, kPreambleAndPrefix, -1, SequenceNesting::Stop::AfterMetaGroup, path, bounds))
        return false;
    DcmMetaInfo metaInfo;
    if (!ReadMetaHeader(*opened, metaInfo))
    {
        LOG_FILE_LINE(WARN, path, "meta header cannot be read");
        return false;
    }
    datasetOffset = static_cast<std::int32_t>(opened->tell());
    transferSyntax = GetTransferSyntax(&metaInfo);
    return true;
}

namespace
{

// Parses the file from the header's dataset offset (from the file's start for a header made from
// a path only). `file` holds all its bytes, which `open` reads: large native pixel data stays
// there, and every other value is read out of it now. A deflated dataset is inflated into `file`,
// counted in `holds` as it grows.
bool ParseFileBytes(HeldFileBytes& file, const QevDicomPreINFO* header, const std::string& path,
                    const WalkBounds& bounds, FileHolds& holds, ParsedFile& parsed)
{
    const StreamAt open = [&file](offile_off_t at) {
        return at < 0 ? nullptr : StreamOver(file, static_cast<std::uint64_t>(at));
    };
    parsed.dataset = std::make_shared<DcmDataset>();
    parsed.fileLength = file.size;
    std::int32_t transferSyntax = header ? header->GetTransferSyntax() : -1;
    std::int32_t datasetOffset = header ? header->GetDatasetOffset() : 0;
    parsed.fromPathOnly = datasetOffset == 0;
    if (parsed.fromPathOnly &&
        !ReadFileStart(open, path, parsed.fileLength, bounds, datasetOffset, transferSyntax))
        return false;
    std::unique_ptr<DcmInputStream> opened = open(datasetOffset);
    if (!opened || opened->status().bad())
    {
        LogCannotOpen(path, opened.get());
        return false;
    }
    parsed.datasetOffset = datasetOffset;
    parsed.syntax.declared = transferSyntax;
    // Deflated data is inflated once, as the walk reads it, and read as the explicit VR little endian
    // it holds: the walk judges it from its first bytes (a value declared beyond what it may inflate
    // to, or more than the limits let it build, ends it there), neither the walk nor the toolkit
    // inflates it again, and large pixels stay where they lie.
    // The inflated bytes count against the budget as they grow, until what they hold is counted
    // as the pixels kept in them or they go.
    std::int32_t readSyntax = transferSyntax;
    std::unique_ptr<InflatingBytes> inflating;
    if (IsDeflated(transferSyntax))
    {
        inflating = std::make_unique<InflatingBytes>(
            file, static_cast<std::size_t>(datasetOffset), dcmZlibExpectRFC1950Encoding.get(),
            static_cast<std::size_t>(std::min<std::uint64_t>(kMostBytes, bounds.limits.inflated)),
            bounds.stopRequested, holds.Inflating());
        readSyntax = EXS_LittleEndianExplicit;
    }
    parsed.syntax.read = readSyntax;
    const StreamAt walked = [&open, &inflating](offile_off_t at) {
        return !inflating ? open(at) : at < 0 ? nullptr : inflating->StreamAt(static_cast<std::uint64_t>(at));
    };
    SequenceNesting::ValueLocation pixelLocation;
    SequenceNesting::Structure found;
    if (RefusedByItsStructure(walked, datasetOffset, readSyntax, SequenceNesting::Stop::AtEnd, path, bounds,
                              0xFFFFFFFFu, &pixelLocation, inflating.get(), &found))
        return false;
    parsed.keptBytes = KeptFileBytes(found);
    if (inflating)
    {
        std::string error;
        if (!inflating->Finish(file, error))
        {
            if (!error.empty())
                LOG_FILE_LINE(WARN, path, "deflated dataset not read",
                              ": its deflated dataset " + error + "; file not read");
            return false;
        }
        inflating.reset();
        opened = open(datasetOffset);
        if (!opened)
        {
            LogCannotOpen(path, nullptr);
            return false;
        }
    }
    // The toolkit leaves the pixels where they lie (and every value as long as they are), to be
    // taken from the file's bytes; everything else is read as usual.
    const bool pixelsApart =
        IsNativeLittleEndian(readSyntax) && pixelLocation.found && pixelLocation.length >= kSeparatePixelBytes;

    // A file cut inside its Pixel Data: what lies before it is read as a dataset of its own, so
    // the toolkit never meets the cut.
    std::vector<unsigned char> beforePixels;
    DcmInputBufferStream beforePixelsStream;
    if (pixelLocation.cut &&
        !ReadBytesBefore(open, datasetOffset, pixelLocation.elementOffset, beforePixels, beforePixelsStream))
    {
        LOG_FILE_LINE(WARN, path, "dataset cannot be read");
        return false;
    }
    DcmDataset& dataset = *parsed.dataset;
    dataset.transferInit();
    const OFCondition readStatus =
        dataset.read(pixelLocation.cut ? static_cast<DcmInputStream&>(beforePixelsStream) : *opened,
                     readSyntax < 0 ? EXS_Unknown : static_cast<E_TransferSyntax>(readSyntax), EGL_noChange,
                     pixelsApart ? pixelLocation.length - 1 : kReadEverything);
    dataset.transferEnd();
    if (readStatus.bad())
    {
        LOG_FILE_LINE(WARN, path, "dataset cannot be read",
                      ": dataset cannot be read (" + std::string(readStatus.text()) + ")");
        return false;
    }
    TrimTextPadding(dataset);
    if (pixelLocation.cut)
        parsed.pixels.problem = CutPixelsProblem(pixelLocation, datasetOffset, file.size);
    if (pixelsApart)
    {
        parsed.pixels = PixelsFromFileBytes(dataset, pixelLocation, static_cast<std::uint64_t>(datasetOffset), file);
        if (!parsed.pixels.bytes && dataset.loadAllDataIntoMemory().bad())
        {
            LOG_FILE_LINE(WARN, path, "dataset cannot be read");
            return false;
        }
    }
    if (transferSyntax < 0)
        parsed.syntax.declaredUid = DeclaredTransferSyntax(open);
    return true;
}

// Makes the images of a file whose bytes `file` holds (ParseFileBytes); `header` is replaced by a
// full one when it was made from a path only. The dataset and its pixels are counted before they
// are kept or decoded, and the bytes are let go as soon as nothing stays there.
bool LoadFromBytes(HeldFileBytes& file, std::shared_ptr<QevDicomPreINFO>& header, const std::string& path,
                   std::shared_ptr<QevDicomImage>& image, DicomFileGroups* groups, bool expandDicomDir,
                   const StopRequest& stopRequested, const SequenceNesting::Limits& limits)
{
    const WalkBounds bounds{limits.ForStoredBytes(file.size), stopRequested};
    FileHolds holds(PixelBudget::Instance());
    ParsedFile parsed;
    if (!ParseFileBytes(file, header.get(), path, bounds, holds, parsed))
        return false;
    DcmDataset& dataset = *parsed.dataset;
    QevDicomImage::SeparatePixels& pixels = parsed.pixels;
    // The dataset and the records made of it count while the images keep it, before its pixels:
    // past the budget, a file is not read, and files read side by side cannot leave each other's
    // pixels without the dataset that shows why.
    if (std::string why; !holds.Dataset(parsed.keptBytes, parsed.fromPathOnly && IsDicomDir(dataset), why))
    {
        LOG_FILE_LINE(WARN, path, "dataset cannot be held; file not read", ": " + why + "; file not read");
        return false;
    }
    // Pixels as stored count against what the images may hold from now on; refused, they go at once.
    if (const std::uint64_t stored = StoredPixelBytes(dataset, pixels, file);
        stored > 0 && !holds.StoredPixels(stored, pixels.bytes && stored == file.size, pixels.problem))
    {
        pixels.bytes.reset();
        pixels.length = 0;
        dataset.findAndDeleteElement(DCM_PixelData);
    }
    // Decoding may take as much memory again: the bytes go first, unless the pixels stay in them.
    file = HeldFileBytes();
    holds.InflatedBytesGone();
    return MakeImages(parsed, holds, header, path, image, groups, expandDicomDir, bounds);
}

} // namespace

bool MakeImages(ParsedFile& parsed, FileHolds& holds, std::shared_ptr<QevDicomPreINFO>& header,
                const std::string& path, std::shared_ptr<QevDicomImage>& image, DicomFileGroups* groups,
                bool expandDicomDir, const WalkBounds& bounds)
{
    std::shared_ptr<DcmDataset> dataset = parsed.dataset;
    QevDicomImage::SeparatePixels& pixels = parsed.pixels;
    // An icon's pixels are decoded on their own first: none decides whether the image has pixels.
    dataset = Holding(dataset, DecodeImagesInSequences(*dataset, holds.Budget(), path));
    const FilePixelsDecoded decoding = DecodeFilePixels(*dataset, parsed.syntax, bounds.limits.toolkitSteps,
                                                        bounds.stopRequested, pixels, holds, path);
    if (decoding.stopped)
        return false;
    holds.KeepOneForm(*dataset, pixels, decoding.decoded, decoding.refused, path);
    if (pixels.problem.empty())
        pixels.problem = FloatPixelsProblem(*dataset);
    pixels.refusedBytes = holds.RefusedBytes();

    if (IsPresentationState(*dataset))
    {
        LOG_FILE_LINE(INFO, path, "PR Modality File", " is PR Modality File");
        return false;
    }
    // The pixels are counted until the last holder of the dataset or of the pixels lets them go.
    dataset = Holding(dataset, holds.Pixels());
    pixels.bytes = Holding(pixels.bytes, holds.Pixels());

    if (parsed.fromPathOnly)
    {
        if (IsDicomDir(*dataset))
        {
            if (!expandDicomDir || !groups)
            {
                LOG_FILE_LINE(INFO, path, "DICOMDIR inside a DICOMDIR is not expanded");
                return false;
            }
            return ReadDicomDir(path, dataset, *groups, bounds.stopRequested);
        }
        header = std::make_shared<QevDicomPreINFO>(path, static_cast<std::int32_t>(parsed.fileLength),
                                                   parsed.datasetOffset, parsed.syntax.declared, dataset);
    }

    image = CreateImages(header, Holding(dataset, holds.Records()), pixels, bounds.stopRequested);
    return image != nullptr;
}

void PrepareDicomReading()
{
    static const bool prepared = [] {
        dcmEnableUnknownVRConversion.set(OFTrue);
        return true;
    }();
    static_cast<void>(prepared);
}

std::int32_t GetTransferSyntax(DcmMetaInfo* metaInfo)
{
    if (!metaInfo || metaInfo->isEmpty())
        return -1;
    DcmStack stack;
    if (metaInfo->search(DCM_TransferSyntaxUID, stack, ESM_fromHere, OFTrue).bad() || stack.empty())
        return -1;
    DcmObject* object = stack.top();
    if (!object || object->getTag() != DCM_TransferSyntaxUID || !object->isLeaf())
        return -1;
    OFString uid;
    if (static_cast<DcmElement*>(object)->getOFString(uid, 0).bad())
        return -1;
    const DcmXfer xfer(uid.c_str());
    return static_cast<std::int32_t>(xfer.getXfer());
}

bool IsDicomFile(DcmInputStream& stream)
{
    if (stream.status().bad())
        return false;
    stream.mark();
    unsigned char buffer[132];
    if (stream.read(buffer, sizeof buffer) < static_cast<offile_off_t>(sizeof buffer))
        return false;
    if (std::memcmp(buffer + 128, "DICM", 4) != 0)
        return false;
    stream.putback();
    return true;
}

bool PreLoadFile(const std::string& path, std::shared_ptr<QevDicomPreINFO>& header, DicomFileGroups& groups,
                 bool expandDicomDir, const StopRequest& stopRequested, const SequenceNesting::Limits& limits)
{
    PrepareDicomReading();
    const ToolkitMessages toolkitMessages(path);
    try
    {
        if (!IsFileToRead(path))
            return false;
        std::uint64_t available = 0;
        const ClosingFile opened{OpenRegularFile(path, available)};
        if (opened.fd < 0)
            return false;
        const WalkBounds bounds{limits.ForStoredBytes(available), stopRequested};
        if (available > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        {
            LOG_FILE_LINE(WARN, path, "files of 2 GiB or more are not read");
            return false;
        }
        const std::int32_t fileSize = static_cast<std::int32_t>(available);
        FileBlocks blocks(opened.fd, available, path);
        const std::unique_ptr<DcmInputStream> start = blocks.StreamAt(0);
        DcmInputStream& stream = *start;
        if (!IsDicomFile(stream))
        {
            LogNotDicom(path, available);
            return false;
        }
        const StreamAt open = [&blocks](offile_off_t offset) {
            return offset < 0 ? nullptr : blocks.StreamAt(static_cast<std::uint64_t>(offset));
        };
        if (RefusedByItsStructure(open, kPreambleAndPrefix, -1, SequenceNesting::Stop::AfterMetaGroup, path, bounds))
            return false;
        DcmMetaInfo metaInfo;
        if (!ReadMetaHeader(stream, metaInfo))
        {
            LOG_FILE_LINE(WARN, path, "meta header cannot be read");
            return false;
        }
        const std::int32_t datasetOffset = static_cast<std::int32_t>(stream.tell());
        const std::int32_t transferSyntax = GetTransferSyntax(&metaInfo);
        if (RefusedByItsStructure(open, datasetOffset, transferSyntax, SequenceNesting::Stop::AtTag, path, bounds,
                                  kAfterSeriesInstanceUID))
            return false;

        auto dataset = std::make_shared<DcmDataset>();
        dataset->transferInit();
        const OFCondition status = dataset->readUntilTag(
            stream, transferSyntax < 0 ? EXS_Unknown : static_cast<E_TransferSyntax>(transferSyntax), EGL_noChange,
            kMaxReadLength, DcmTagKey(kAfterSeriesInstanceUID >> 16, kAfterSeriesInstanceUID & 0xFFFF));
        dataset->transferEnd();
        if (status.bad())
        {
            LOG_FILE_LINE(WARN, path, "dataset cannot be read",
                          ": dataset cannot be read (" + std::string(status.text()) + ")");
            return false;
        }
        TrimTextPadding(*dataset);
        if (IsPresentationState(*dataset))
        {
            LOG_FILE_LINE(INFO, path, "PR Modality File", " is PR Modality File");
            return false;
        }
        if (IsDicomDir(*dataset))
        {
            if (!expandDicomDir)
            {
                LOG_FILE_LINE(INFO, path, "DICOMDIR inside a DICOMDIR is not expanded");
                return false;
            }
            return ReadDicomDir(path, dataset, groups, stopRequested);
        }
        header = std::make_shared<QevDicomPreINFO>(path, fileSize, datasetOffset, transferSyntax, dataset);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        throw; // see LoadFile
    }
    catch (const std::exception& e)
    {
        LOG_FILE_LINE(WARN, path, e.what());
        return false;
    }
}

bool LoadFile(std::shared_ptr<QevDicomPreINFO>& header, std::shared_ptr<QevDicomImage>& image, DicomFileGroups& groups,
              bool expandDicomDir, const StopRequest& stopRequested, const SequenceNesting::Limits& limits)
{
    if (!header)
        return false;
    const std::string path = header->GetFilePath();
    PrepareDicomReading();
    const ToolkitMessages toolkitMessages(path);
    try
    {
        if (!IsFileToRead(path))
            return false;
        std::uint64_t length = 0;
        const ClosingFile opened{OpenFileToRead(path, *header, length)};
        if (opened.fd < 0)
            return false;
        std::shared_ptr<QevDicomPreINFO> current = header;
        const LargeFileRead large =
            LoadLargeFile(opened.fd, length, current, image, &groups, expandDicomDir, stopRequested, limits);
        if (large == LargeFileRead::NotLoaded)
            return false;
        if (large == LargeFileRead::Small)
        {
            PixelBudget::Hold reading; // goes after the bytes it counts
            HeldFileBytes file;
            if (!ReadWholeFile(opened.fd, length, path, file, reading, stopRequested) ||
                !LoadFromBytes(file, current, path, image, &groups, expandDicomDir, stopRequested, limits))
                return false;
        }
        header = current;
        return true;
    }
    catch (const std::bad_alloc&)
    {
        // Memory the budget let through but the system does not give: the files after this one
        // would meet the same, each trying again what has just failed, so the command reading them
        // gives up its rest (RunToItsEnd). What does not fit is refused above, with its reason.
        throw;
    }
    catch (const std::exception& e)
    {
        LOG_FILE_LINE(WARN, path, e.what());
        return false;
    }
}

std::shared_ptr<QevDicomImage> CreateImages(const std::shared_ptr<QevDicomPreINFO>& header,
                                            const std::shared_ptr<DcmDataset>& dataset,
                                            const QevDicomImage::SeparatePixels& pixels,
                                            const StopRequest& stopRequested)
{
    if (!dataset)
        return nullptr;
    // The values of every frame are read now, on the loader's thread: the records of the later
    // frames are made from them when they are shown, without the dataset.
    std::shared_ptr<const FrameValueTable> frameValues = ReadFrameValueTable(*dataset, stopRequested);
    if (!frameValues)
        return nullptr;
    // Frames without pixels are kept as one record, which said so in its log line.
    return std::make_shared<QevDicomImage>(dataset, header, 0, pixels, std::move(frameValues));
}

bool LoadFromMemory(const unsigned char* data, std::size_t size, std::shared_ptr<QevDicomImage>& image,
                    const SequenceNesting::Limits& limits)
{
    if (!data || size < 132 || size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return false;
    PrepareDicomReading();
    const ToolkitMessages toolkitMessages("(memory)");
    try
    {
        auto header = std::make_shared<QevDicomPreINFO>(std::string());
        // A copy of the very size, so that reading past the end shows under the address checker.
        HeldFileBytes file;
        file.data = std::shared_ptr<unsigned char>(new unsigned char[size], std::default_delete<unsigned char[]>());
        file.size = size;
        std::memcpy(file.data.get(), data, size);
        return LoadFromBytes(file, header, "(memory)", image, nullptr, false, StopRequest(), limits);
    }
    catch (const std::exception& e)
    {
        LOG_FILE_LINE(WARN, "(memory)", e.what());
        return false;
    }
}

} // namespace QevDatapackage
