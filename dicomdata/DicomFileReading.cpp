#include "dcmtk/config/osconfig.h"

#include "dicomdata/DicomFileReading.h"

#include "dicomdata/DicomDataLogger.h"
#include "dicomdata/FileBytes.h"
#include "dicomdata/FrameValues.h"
#include "dicomdata/PixelArena.h"
#include "dicomdata/QevDicomImage.h"
#include "dicomdata/QevDicomPreINFO.h"
#include "dicomdata/SequenceNesting.h"
#include "dicomdata/TextPadding.h"
#include "dicomdata/ToolkitMessages.h"

#include "dcmtk/dcmdata/dccodec.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcistrmb.h"
#include "dcmtk/dcmdata/dcistrmz.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmdata/dcvr.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dcmtk/dcmjp2k/d2codecd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QevDatapackage
{

namespace
{

const std::uint32_t kMaxReadLength = 4096;
// The 128-byte preamble and "DICM": where the meta header starts.
const offile_off_t kPreambleAndPrefix = 132;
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

// "signed 12 bits": Pixel Representation and Bits Stored as the dataset gives them.
std::string SampleFormat(DcmDataset& dataset)
{
    Uint16 representation = 0;
    Uint16 bitsStored = 0;
    dataset.findAndGetUint16(DCM_PixelRepresentation, representation);
    dataset.findAndGetUint16(DCM_BitsStored, bitsStored);
    return (representation == 1 ? "signed " : "unsigned ") + std::to_string(bitsStored) + " bits";
}

// The sample format the JPEG 2000 code stream the pixel data came from declares in its first frame
// ("unsigned 13 bits"); empty for other pixel data, or when the code stream's header cannot be read.
std::string Jpeg2000SampleFormat(DcmDataset& dataset)
{
    const E_TransferSyntax xfer = dataset.getOriginalXfer();
    DcmElement* element = nullptr;
    if ((xfer != EXS_JPEG2000LosslessOnly && xfer != EXS_JPEG2000) ||
        dataset.findAndGetElement(DCM_PixelData, element).bad() || !element)
        return std::string();
    DcmPixelSequence* fragments = nullptr;
    Uint32 precision = 0;
    OFBool isSigned = OFFalse;
    if (static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(xfer, nullptr, fragments).bad() ||
        D2JPEG2000Decoder::readSampleFormat(fragments, 1, precision, isSigned).bad())
        return std::string();
    return (isSigned ? "signed " : "unsigned ") + std::to_string(precision) + " bits";
}

// True for a regular file; otherwise one line says what it is.
bool IsRegularFile(const std::string& path, mode_t mode)
{
    if (S_ISREG(mode))
        return true;
    const char* type = S_ISDIR(mode)                    ? "a folder"
                       : S_ISFIFO(mode)                 ? "a FIFO"
                       : S_ISSOCK(mode)                 ? "a socket"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                        : "of an unknown type";
    OFLOG_INFO(DicomDataLogger(), path << ": " << type << ", not a regular file");
    return false;
}

// One line for a file that holds no Part 10 object: a folder of pictures and notes beside the
// images is worth a line each, not a warning each.
void LogNotDicom(const std::string& path, std::uint64_t size)
{
    if (size == 0)
        OFLOG_INFO(DicomDataLogger(), path << ": empty file");
    else if (size < static_cast<std::uint64_t>(kPreambleAndPrefix))
        OFLOG_INFO(DicomDataLogger(), path << ": not a DICOM file (" << size << " bytes)");
    else
        OFLOG_INFO(DicomDataLogger(), path << ": not a DICOM file (no \"DICM\" at byte 128)");
}

// Why the toolkit's file stream could not be had: its status names the system's error.
void LogCannotOpen(const std::string& path, const DcmInputStream* stream)
{
    OFLOG_WARN(DicomDataLogger(),
               path << ": cannot be opened (" << (stream ? stream->status().text() : "no stream") << ")");
}

bool ReadMetaHeader(DcmInputStream& stream, DcmMetaInfo& metaInfo)
{
    metaInfo.transferInit();
    const OFCondition status = metaInfo.read(stream, EXS_Unknown, EGL_noChange, kMaxReadLength);
    metaInfo.transferEnd();
    return status.good();
}

// Opens a new stream on the file's bytes at an offset from the file's start; null when it cannot.
using StreamAt = std::function<std::unique_ptr<DcmInputStream>(offile_off_t)>;

const std::uint32_t kAfterSeriesInstanceUID = 0x0020000Fu;

// What a reading call passes down to the walks of its file: the limits raised for the bytes it
// stores.
struct WalkBounds
{
    SequenceNesting::Limits limits;
    const StopRequest& stopRequested;
};

// True when the structure from `offset` on is one the toolkit must not read: sequences nesting
// deeper than its recursive reader can follow, a value reaching past the end of the file, a
// directory record type too long to be one, or more than the limits let it build or step
// through; the meta header is walked as its own group. Logged in one line, unless a stop request
// ended the walk. `pixelData`, when given, is where the walk found the top-level Pixel Data's
// value. `inflating`, when given, is the deflated dataset the walk inflates as it reads.
bool RefusedByItsStructure(const StreamAt& open, offile_off_t offset, std::int32_t transferSyntax,
                           SequenceNesting::Stop stop, const std::string& path, const WalkBounds& bounds,
                           std::uint32_t stopTag = 0xFFFFFFFFu, SequenceNesting::ValueLocation* pixelData = nullptr,
                           const InflatingBytes* inflating = nullptr)
{
    const SequenceNesting::Limits& limits = bounds.limits;
    const SequenceNesting::Structure found = SequenceNesting::Examine([&] { return open(offset); }, transferSyntax,
                                                                      stop, stopTag, limits, bounds.stopRequested);
    if (found.stopped)
        return true;
    if (inflating && inflating->Failed())
    {
        if (!inflating->Error().empty())
            OFLOG_WARN(DicomDataLogger(), path << ": its deflated dataset " << inflating->Error() << "; file not read");
        return true;
    }
    if (pixelData)
        *pixelData = found.pixelData;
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
    OFLOG_WARN(DicomDataLogger(), path << ": " << why << "; file not read");
    return true;
}

// Visits the fragments after the offset table in order until `visit` says stop; true when it
// did. The toolkit finds an item by its number by stepping from the first, so asking for each
// fragment by number would cost a walk per fragment.
template <typename Visit>
bool AnyFragment(DcmPixelSequence& fragments, Visit visit)
{
    DcmObject* item = fragments.nextInContainer(nullptr); // the offset table
    while (item && (item = fragments.nextInContainer(item)) != nullptr)
    {
        if (visit(*static_cast<DcmPixelItem*>(item)))
            return true;
    }
    return false;
}

// Whether the toolkit's JPEG decoder would never return from this fragment. Before decoding it
// looks for the sample precision by stepping from marker to marker, and it does not step over a
// TEM marker (FF01): that walk is followed here, the marker taken as a stall.
bool JpegPrecisionSearchStalls(const Uint8* data, std::uint64_t length)
{
    if (!data)
        return false;
    for (std::uint64_t offset = 0; offset + 4 < length;)
    {
        const unsigned first = data[offset];
        const unsigned second = data[offset + 1];
        const unsigned marker = first << 8 | second;
        if (marker == 0xFF01)
            return true;
        if (marker <= 0xFFBF)
        {
            if (first != 0xFF || second < 0x03)
                return false; // not a marker: the search gives up
            offset += 2;
        }
        else if (marker <= 0xFFCF && marker != 0xFFC4 && marker != 0xFFC8 && marker != 0xFFCC)
            return false; // a start of frame: the precision is found
        else if (marker >= 0xFFD0 && marker <= 0xFFD9)
            offset += 2;
        else if (marker == 0xFFFF)
            offset += 1;
        else
            offset += (std::uint64_t(data[offset + 2]) << 8 | data[offset + 3]) + 2;
    }
    return false;
}

// Whether any JPEG fragment of the dataset (images inside sequences too) would hold the toolkit's
// decoder for ever; only the JPEG processes go through that decoder.
bool HasStallingJpegFragment(DcmDataset& dataset, E_TransferSyntax xfer)
{
    if (xfer < EXS_JPEGProcess1 || xfer > EXS_JPEGProcess14SV1)
        return false;
    DcmStack stack;
    while (dataset.search(DCM_PixelData, stack, ESM_afterStackTop, OFTrue).good())
    {
        auto* pixels = dynamic_cast<DcmPixelData*>(stack.top());
        DcmPixelSequence* fragments = nullptr;
        if (!pixels || pixels->getEncapsulatedRepresentation(xfer, nullptr, fragments).bad() || !fragments)
            continue;
        if (AnyFragment(*fragments, [](DcmPixelItem& fragment) {
                Uint8* bytes = nullptr;
                return fragment.getUint8Array(bytes).good() && JpegPrecisionSearchStalls(bytes, fragment.getLength());
            }))
            return true;
    }
    return false;
}

// RLE turns two bytes into at most 128, so encoded bytes bound what a frame can decode to. A
// header declaring more than that would have the decoder reserve and fill gigabytes for nothing.
constexpr double kRleMostBytesPerEncodedByte = 64.0;

std::string WholeBytes(double bytes)
{
    return std::to_string(static_cast<unsigned long long>(std::min(bytes, 1e19)));
}

bool RleCannotHoldItsImages(DcmDataset& dataset, E_TransferSyntax xfer, double& declared, double& encoded)
{
    if (xfer != EXS_RLELossless)
        return false;
    DcmStack stack;
    while (dataset.search(DCM_PixelData, stack, ESM_afterStackTop, OFTrue).good())
    {
        auto* pixels = dynamic_cast<DcmPixelData*>(stack.top());
        // The item holding the pixels holds their size; the search leaves the dataset itself off the stack.
        DcmItem* owner = stack.card() > 1 ? dynamic_cast<DcmItem*>(stack.elem(1)) : &dataset;
        DcmPixelSequence* fragments = nullptr;
        if (!pixels || !owner || pixels->getEncapsulatedRepresentation(xfer, nullptr, fragments).bad() || !fragments)
            continue;
        Uint16 rows = 0, columns = 0, samples = 1, bitsAllocated = 8;
        Sint32 frames = 1;
        owner->findAndGetUint16(DCM_Rows, rows);
        owner->findAndGetUint16(DCM_Columns, columns);
        owner->findAndGetUint16(DCM_SamplesPerPixel, samples);
        owner->findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
        owner->findAndGetSint32(DCM_NumberOfFrames, frames);
        declared = double(rows) * columns * std::max<Uint16>(samples, 1) * ((bitsAllocated + 7) / 8) *
                   std::max<Sint32>(frames, 1);
        encoded = 0.0;
        AnyFragment(*fragments, [&encoded](DcmPixelItem& fragment) {
            encoded += fragment.getLength();
            return false;
        });
        if (declared > kRleMostBytesPerEncodedByte * encoded)
            return true;
    }
    return false;
}

// Smaller pixel values are read with the rest of the dataset: the gain would not show.
constexpr std::uint32_t kSeparatePixelBytes = 64 * 1024;

// The largest whole the reader takes: offsets into a file are 32-bit signed.
constexpr std::size_t kMostBytes = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

bool IsDeflated(std::int32_t transferSyntax)
{
    return transferSyntax >= 0 &&
           DcmXfer(static_cast<E_TransferSyntax>(transferSyntax)).getStreamCompression() != ESC_none;
}

// Pixel data in the byte order and encoding the images use as they are stored.
bool IsNativeLittleEndian(std::int32_t transferSyntax)
{
    return transferSyntax == EXS_LittleEndianExplicit || transferSyntax == EXS_LittleEndianImplicit;
}

// Reads every value the toolkit left in the file, except `keep`.
bool ReadValuesLeftInFile(DcmDataset& dataset, const DcmElement* keep)
{
    DcmStack stack;
    while (dataset.nextObject(stack, OFTrue).good())
    {
        DcmObject* object = stack.top();
        if (!object || !object->isLeaf() || object == keep)
            continue;
        DcmElement* element = static_cast<DcmElement*>(object);
        if (!element->valueLoaded() && element->loadAllDataIntoMemory().bad())
            return false;
    }
    return true;
}

// Samples read where they lie must lie at their natural alignment (up to 32 bits): values start
// at even offsets, so 16-bit samples always may, and 32-bit ones half the time.
std::uint64_t SampleAlignment(DcmDataset& dataset)
{
    Uint16 bitsAllocated = 32;
    dataset.findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    return bitsAllocated > 16 ? 4 : bitsAllocated > 8 ? 2 : 1;
}

// The top-level Pixel Data taken from the file's bytes when the toolkit left it there as asked:
// where it lies, or copied once when it lies at an odd place. Empty when that cannot be done; the
// value is then read by the toolkit as any other.
QevDicomImage::SeparatePixels PixelsFromFileBytes(DcmDataset& dataset, const SequenceNesting::ValueLocation& location,
                                                  std::uint64_t datasetOffset, const HeldFileBytes& file)
{
    DcmElement* element = nullptr;
    const std::uint64_t start = datasetOffset + location.offset;
    if (dataset.findAndGetElement(DCM_PixelData, element, OFFalse).bad() || !element || element->valueLoaded() ||
        element->getLengthField() != location.length || !file.data || start + location.length > file.size ||
        !ReadValuesLeftInFile(dataset, element))
        return QevDicomImage::SeparatePixels();
    QevDicomImage::SeparatePixels pixels;
    pixels.length = location.length;
    if (start % SampleAlignment(dataset) == 0)
    {
        pixels.bytes = std::shared_ptr<unsigned char>(file.data, file.data.get() + start);
        return pixels;
    }
    pixels.bytes = PixelArena::Instance().Allocate(location.length);
    if (!pixels.bytes)
        return QevDicomImage::SeparatePixels();
    std::memcpy(pixels.bytes.get(), file.data.get() + start, location.length);
    return pixels;
}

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

// Why a file cut inside its Pixel Data has no pixels; `fileLength` bytes from the file's start.
std::string CutPixelsProblem(const SequenceNesting::ValueLocation& location, std::int32_t datasetOffset,
                             std::uint64_t fileLength)
{
    if (location.length == 0)
        return "Pixel data truncated: the file ends inside its element's header";
    if (location.length == DCM_UndefinedLength)
        return "Pixel data truncated: the file ends inside its fragments";
    const std::uint64_t start = static_cast<std::uint64_t>(std::max(0, datasetOffset)) + location.offset;
    return "Pixel data truncated: " + std::to_string(fileLength > start ? fileLength - start : 0) + " of " +
           std::to_string(location.length) + " bytes";
}

// The Transfer Syntax UID the meta header names, read again from the file's start; empty without one.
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

// Why pixel data in `transferSyntax` (-1: a syntax the toolkit does not know, `declared` in the
// meta header) could not be made native.
std::string DecodingProblem(const std::string& declared, std::int32_t transferSyntax, const DcmDataset& dataset)
{
    if (transferSyntax < 0 && !declared.empty())
        return "Unknown transfer syntax " + declared;
    const DcmXfer xfer(transferSyntax < 0 ? dataset.getOriginalXfer() : static_cast<E_TransferSyntax>(transferSyntax));
    if (xfer.isEncapsulated() && !DcmCodecList::canChangeCoding(xfer.getXfer(), EXS_LittleEndianExplicit))
        return std::string("No decoder for ") + xfer.getXferName();
    return std::string("Decoding ") + xfer.getXferName() + " failed";
}

// Closes a file when it goes.
struct ClosingFile
{
    int fd;
    ~ClosingFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Opens `path` for reading, without blocking (the path may have become a FIFO since it was
// examined), and sets `size`; -1 (and said why) unless it opened a regular file.
int OpenRegularFile(const std::string& path, std::uint64_t& size)
{
    ClosingFile file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0)
    {
        OFLOG_WARN(DicomDataLogger(), path << ": cannot be opened (" << std::generic_category().message(errno) << ")");
        return -1;
    }
    struct stat status;
    if (::fstat(file.fd, &status) != 0)
    {
        OFLOG_WARN(DicomDataLogger(),
                   path << ": cannot be examined (" << std::generic_category().message(errno) << ")");
        return -1;
    }
    if (!IsRegularFile(path, status.st_mode))
        return -1;
    size = static_cast<std::uint64_t>(status.st_size);
    return std::exchange(file.fd, -1);
}

// All the bytes of the file behind `header`, read with one open; false (and said why) when the file
// is not one to read or changed since its header was read.
bool ReadWholeFile(const std::string& path, const QevDicomPreINFO& header, HeldFileBytes& file)
{
    std::uint64_t length = 0;
    const ClosingFile opened{OpenRegularFile(path, length)};
    if (opened.fd < 0)
        return false;
    if (length < static_cast<std::uint64_t>(kPreambleAndPrefix))
    {
        LogNotDicom(path, length);
        return false;
    }
    if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    {
        OFLOG_WARN(DicomDataLogger(), path << ": files of 2 GiB or more are not read");
        return false;
    }
    const std::int32_t offset = header.GetDatasetOffset();
    if ((header.GetFileSize() != 0 && static_cast<std::uint64_t>(header.GetFileSize()) != length) || offset < 0 ||
        static_cast<std::uint64_t>(offset) > length)
    {
        OFLOG_WARN(DicomDataLogger(), path << ": file changed since its header was read");
        return false;
    }
    std::string error;
    if (!ReadHeldFileBytes(opened.fd, static_cast<std::size_t>(length), file, error))
    {
        OFLOG_WARN(DicomDataLogger(), path << ": cannot be read (" << error << ")");
        return false;
    }
    return true;
}

// Parses the file from the header's dataset offset (from the file's start for a header made from
// a path only) and makes its images; `header` is replaced by a full one when it was made from a
// path only. `file` holds all its bytes, which `open` reads: large native pixel data stays there,
// and every other value is read out of it now. The bytes are let go as soon as nothing stays there.
bool LoadFromBytes(HeldFileBytes& file, std::shared_ptr<QevDicomPreINFO>& header, const std::string& path,
                   std::shared_ptr<QevDicomImage>& image, DicomFileGroups* groups, bool expandDicomDir,
                   const StopRequest& stopRequested, const SequenceNesting::Limits& limits)
{
    const WalkBounds bounds{limits.ForStoredBytes(file.size), stopRequested};
    const StreamAt open = [&file](offile_off_t at) {
        return at < 0 ? nullptr : StreamOver(file, static_cast<std::uint64_t>(at));
    };
    const std::uint64_t fileLength = file.size;
    std::int32_t transferSyntax = header ? header->GetTransferSyntax() : -1;
    std::int32_t datasetOffset = header ? header->GetDatasetOffset() : 0;
    const bool fromPathOnly = datasetOffset == 0;
    std::unique_ptr<DcmInputStream> opened = open(datasetOffset);
    if (!opened || opened->status().bad())
    {
        LogCannotOpen(path, opened.get());
        return false;
    }

    auto dataset = std::make_shared<DcmDataset>();
    if (fromPathOnly)
    {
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
            OFLOG_WARN(DicomDataLogger(), path << ": meta header cannot be read");
            return false;
        }
        datasetOffset = static_cast<std::int32_t>(opened->tell());
        transferSyntax = GetTransferSyntax(&metaInfo);
    }
    // Deflated data is inflated once, as the walk reads it, and read as the explicit VR little endian
    // it holds: the walk judges it from its first bytes (a value declared beyond what it may inflate
    // to, or more than the limits let it build, ends it there), neither the walk nor the toolkit
    // inflates it again, and large pixels stay where they lie.
    std::int32_t readSyntax = transferSyntax;
    std::unique_ptr<InflatingBytes> inflating;
    if (IsDeflated(transferSyntax))
    {
        inflating = std::make_unique<InflatingBytes>(
            file, static_cast<std::size_t>(datasetOffset), dcmZlibExpectRFC1950Encoding.get(),
            static_cast<std::size_t>(std::min<std::uint64_t>(kMostBytes, bounds.limits.inflated)), stopRequested);
        readSyntax = EXS_LittleEndianExplicit;
    }
    const StreamAt walked = [&open, &inflating](offile_off_t at) {
        return !inflating ? open(at) : at < 0 ? nullptr : inflating->StreamAt(static_cast<std::uint64_t>(at));
    };
    SequenceNesting::ValueLocation pixelLocation;
    if (RefusedByItsStructure(walked, datasetOffset, readSyntax, SequenceNesting::Stop::AtEnd, path, bounds,
                              0xFFFFFFFFu, &pixelLocation, inflating.get()))
        return false;
    if (inflating)
    {
        std::string error;
        if (!inflating->Finish(file, error))
        {
            if (!error.empty())
                OFLOG_WARN(DicomDataLogger(), path << ": its deflated dataset " << error << "; file not read");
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
        OFLOG_WARN(DicomDataLogger(), path << ": dataset cannot be read");
        return false;
    }
    dataset->transferInit();
    const OFCondition readStatus =
        dataset->read(pixelLocation.cut ? static_cast<DcmInputStream&>(beforePixelsStream) : *opened,
                      readSyntax < 0 ? EXS_Unknown : static_cast<E_TransferSyntax>(readSyntax), EGL_noChange,
                      pixelsApart ? pixelLocation.length - 1 : kReadEverything);
    dataset->transferEnd();
    if (readStatus.bad())
    {
        OFLOG_WARN(DicomDataLogger(), path << ": dataset cannot be read (" << readStatus.text() << ")");
        return false;
    }
    TrimTextPadding(*dataset);
    QevDicomImage::SeparatePixels pixels;
    if (pixelLocation.cut)
        pixels.problem = CutPixelsProblem(pixelLocation, datasetOffset, file.size);
    if (pixelsApart)
    {
        pixels = PixelsFromFileBytes(*dataset, pixelLocation, static_cast<std::uint64_t>(datasetOffset), file);
        if (!pixels.bytes && dataset->loadAllDataIntoMemory().bad())
        {
            OFLOG_WARN(DicomDataLogger(), path << ": dataset cannot be read");
            return false;
        }
    }
    // Decoding may take as much memory again: the bytes go first, unless the pixels stay in them.
    const std::string declaredSyntax = transferSyntax < 0 ? DeclaredTransferSyntax(open) : std::string();
    opened.reset();
    file = HeldFileBytes();

    // Pixels that cannot be made native leave the images without pixels; the first image's log
    // line and its cell say why.
    if (HasStallingJpegFragment(*dataset, dataset->getOriginalXfer()))
    {
        pixels.problem = "JPEG data holds a marker the decoder cannot step over";
    }
    else if (double rleDeclared = 0.0, rleEncoded = 0.0;
             RleCannotHoldItsImages(*dataset, dataset->getOriginalXfer(), rleDeclared, rleEncoded))
    {
        pixels.problem = "RLE data of " + WholeBytes(rleEncoded) + " bytes cannot decode to the " +
                         WholeBytes(rleDeclared) + " bytes the image size declares";
    }
    else if (readSyntax != EXS_LittleEndianExplicit && dataset->tagExists(DCM_PixelData))
    {
        const std::string declared = SampleFormat(*dataset);
        const OFCondition status = dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
        if (status.bad() || !dataset->canWriteXfer(EXS_LittleEndianExplicit))
            pixels.problem = DecodingProblem(declaredSyntax, transferSyntax, *dataset);
        else if (const std::string decoded = SampleFormat(*dataset), streamFormat = Jpeg2000SampleFormat(*dataset),
                 held = streamFormat.empty() ? decoded : streamFormat;
                 held != declared)
        {
            // Pixel Representation says how the samples read; a decoder only changes their width.
            OFLOG_WARN(DicomDataLogger(), path << ": the pixel data's code stream holds " << held
                                               << " a sample where the header says " << declared
                                               << "; the samples are read as " << decoded);
        }
    }

    if (IsPresentationState(*dataset))
    {
        OFLOG_INFO(DicomDataLogger(), path << " is PR Modality File");
        return false;
    }

    if (fromPathOnly)
    {
        if (IsDicomDir(*dataset))
        {
            if (!expandDicomDir || !groups)
            {
                OFLOG_INFO(DicomDataLogger(), path << ": DICOMDIR inside a DICOMDIR is not expanded");
                return false;
            }
            return ReadDicomDir(path, dataset, *groups, stopRequested);
        }
        header = std::make_shared<QevDicomPreINFO>(path, static_cast<std::int32_t>(fileLength), datasetOffset,
                                                   transferSyntax, dataset);
    }

    image = CreateImages(header, dataset, pixels, stopRequested);
    return image != nullptr;
}

} // namespace

bool IsFileToRead(const std::string& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
    {
        const int error = errno;
        struct stat link;
        if (error == ENOENT && ::lstat(path.c_str(), &link) == 0)
            OFLOG_INFO(DicomDataLogger(), path << ": a link to nothing");
        else
            OFLOG_WARN(DicomDataLogger(),
                       path << ": cannot be examined (" << std::generic_category().message(error) << ")");
        return false;
    }
    return IsRegularFile(path, status.st_mode);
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
            OFLOG_WARN(DicomDataLogger(), path << ": files of 2 GiB or more are not read");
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
            OFLOG_WARN(DicomDataLogger(), path << ": meta header cannot be read");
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
            OFLOG_WARN(DicomDataLogger(), path << ": dataset cannot be read (" << status.text() << ")");
            return false;
        }
        TrimTextPadding(*dataset);
        if (IsPresentationState(*dataset))
        {
            OFLOG_INFO(DicomDataLogger(), path << " is PR Modality File");
            return false;
        }
        if (IsDicomDir(*dataset))
        {
            if (!expandDicomDir)
            {
                OFLOG_INFO(DicomDataLogger(), path << ": DICOMDIR inside a DICOMDIR is not expanded");
                return false;
            }
            return ReadDicomDir(path, dataset, groups, stopRequested);
        }
        header = std::make_shared<QevDicomPreINFO>(path, fileSize, datasetOffset, transferSyntax, dataset);
        return true;
    }
    catch (const std::exception& e)
    {
        OFLOG_WARN(DicomDataLogger(), path << ": " << e.what());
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
        HeldFileBytes file;
        if (!ReadWholeFile(path, *header, file))
            return false;
        std::shared_ptr<QevDicomPreINFO> current = header;
        if (!LoadFromBytes(file, current, path, image, &groups, expandDicomDir, stopRequested, limits))
            return false;
        header = current;
        return true;
    }
    catch (const std::exception& e)
    {
        OFLOG_WARN(DicomDataLogger(), path << ": " << e.what());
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
        OFLOG_WARN(DicomDataLogger(), "(memory): " << e.what());
        return false;
    }
}

} // namespace QevDatapackage
