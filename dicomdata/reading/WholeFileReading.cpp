// Files read whole into memory at once: parsed from their bytes, counted as they are parsed.
#include "dcmtk/config/osconfig.h"

#include "dicomdata/reading/FileReadingSteps.h"

#include "dicomdata/log/FileLines.h"
#include "dicomdata/reading/FileBytes.h"
#include "dicomdata/reading/FileHolds.h"
#include "dicomdata/reading/PixelsInFileBytes.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/text/TextPadding.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcistrmb.h"
#include "dcmtk/dcmdata/dcistrmz.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace QevDatapackage
{

namespace
{

// No value is left on disk to be read later: a loaded image must not depend on its file.
const std::uint32_t kReadEverything = std::numeric_limits<std::uint32_t>::max();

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

} // namespace

bool ParseWholeFile(HeldFileBytes& file, const QevDicomPreINFO* header, const std::string& path,
                    const WalkBounds& bounds, FileHolds& holds, ParsedFile& parsed)
{
    if (!ParseFileBytes(file, header, path, bounds, holds, parsed))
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
    return true;
}

} // namespace QevDatapackage
