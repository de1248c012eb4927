// The start of a file and its structure, judged before the toolkit reads a byte of its values.
#include "dcmtk/config/osconfig.h"

#include "dicomdata/reading/FileReadingSteps.h"

#include "dicomdata/log/DicomDataLogger.h"
#include "dicomdata/log/FileLines.h"
#include "dicomdata/reading/FileBytes.h"
#include "dicomdata/reading/FileOpening.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcistrma.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <algorithm>
#include <cstring>

namespace QevDatapackage
{

namespace
{

// What one element or item of a kept dataset costs beside its value (the toolkit's object of 130
// to 190 bytes, its place in its list, the allocation of its value and the image record's index of
// it), and what a kept file costs beside its dataset (its image record of 1.3 KB and frame values,
// its header, its place in its series and a share of its series' tile and thumbnail), about: in
// the viewer, 20,000 series of two small slices of 23 elements took 13 KB beside the pixels of
// each file loaded.
constexpr std::uint64_t kKeptElementBytes = 256;
constexpr std::uint64_t kKeptFileBytes = 8 * 1024;

} // namespace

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

} // namespace QevDatapackage
