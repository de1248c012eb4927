#include "dcmtk/config/osconfig.h"

#include "dicomdata/pixels/PixelDecoding.h"

#include "dicomdata/memory/DecoderWorkingMemory.h"
#include "dicomdata/memory/PixelArena.h"
#include "dicomdata/memory/PixelThreads.h"
#include "dicomdata/pixels/FrameFragments.h"
#include "dicomdata/pixels/FramesFromOwnFragments.h"
#include "dicomdata/pixels/RleCodec.h"
#include "dicomdata/pixels/RleDecoder.h"

#include "dcmtk/dcmdata/dccodec.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dcmtk/dcmjp2k/d2codecd.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace QevDatapackage
{

namespace
{

bool IsJpeg(E_TransferSyntax xfer)
{
    return xfer >= EXS_JPEGProcess1 && xfer <= EXS_JPEGProcess14SV1;
}

bool IsJpegLs(E_TransferSyntax xfer)
{
    return xfer == EXS_JPEGLSLossless || xfer == EXS_JPEGLSLossy;
}

bool IsJpeg2000(E_TransferSyntax xfer)
{
    return xfer == EXS_JPEG2000LosslessOnly || xfer == EXS_JPEG2000;
}

unsigned Uint16At(const unsigned char* data)
{
    return static_cast<unsigned>(data[0]) << 8 | data[1];
}

std::string Samples(unsigned count)
{
    return std::to_string(count) + (count == 1 ? " sample" : " samples");
}

// The values of the item holding one Pixel Data that its decoder reads.
struct PixelModule
{
    Uint16 rows = 0;
    Uint16 columns = 0;
    Uint16 samples = 1;
    Uint16 bitsAllocated = 0;
    Uint16 bitsStored = 0;
    std::int64_t frames = 1;

    explicit PixelModule(DcmItem& item)
    {
        item.findAndGetUint16(DCM_Rows, rows);
        item.findAndGetUint16(DCM_Columns, columns);
        item.findAndGetUint16(DCM_SamplesPerPixel, samples);
        item.findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
        item.findAndGetUint16(DCM_BitsStored, bitsStored);
        frames = DeclaredFrames(item);
    }
};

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
    return ReadJpegFrameHeader(data, length).stalls;
}

// RLE turns two bytes into at most 128, so encoded bytes bound what a frame can decode to. A
// header declaring more than that would have the decoder reserve and fill gigabytes for nothing.
constexpr double kRleMostBytesPerEncodedByte = 64.0;

// Whether a JPEG fragment would hold the toolkit's decoder for ever.
bool StallingFragment(DcmPixelSequence& fragments)
{
    return AnyFragment(fragments, [](DcmPixelItem& fragment) {
        Uint8* bytes = nullptr;
        return fragment.getUint8Array(bytes).good() && JpegPrecisionSearchStalls(bytes, fragment.getLength());
    });
}

// Whether the RLE `fragments` of the image `owner` holds cannot decode to the bytes it declares.
bool RleCannotHold(DcmItem& owner, DcmPixelSequence& fragments, double& declared, double& encoded)
{
    Uint16 rows = 0, columns = 0, samples = 1, bitsAllocated = 8;
    Sint32 frames = 1;
    owner.findAndGetUint16(DCM_Rows, rows);
    owner.findAndGetUint16(DCM_Columns, columns);
    owner.findAndGetUint16(DCM_SamplesPerPixel, samples);
    owner.findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    owner.findAndGetSint32(DCM_NumberOfFrames, frames);
    declared =
        double(rows) * columns * std::max<Uint16>(samples, 1) * ((bitsAllocated + 7) / 8) * std::max<Sint32>(frames, 1);
    encoded = 0.0;
    AnyFragment(fragments, [&encoded](DcmPixelItem& fragment) {
        encoded += fragment.getLength();
        return false;
    });
    return declared > kRleMostBytesPerEncodedByte * encoded;
}

// Why the JPEG frames cannot fill the image the header declares; empty when they can. The decoder
// writes what a frame's code stream holds into a slot of the declared size and never says when
// that is less: every code stream that starts a frame is held against the header. `precision`
// becomes that of the first fragment, as the decoder takes it for all frames; `scans` says whether
// any frame comes in several scans, and whether a lossless one.
std::string JpegFramesProblem(DcmPixelSequence& fragments, const PixelModule& module, std::uint64_t frames,
                              unsigned& precision, JpegFrameHeader& scans)
{
    bool first = true;
    std::string problem;
    AnyFragment(fragments, [&](DcmPixelItem& fragment) {
        Uint8* bytes = nullptr;
        const std::uint64_t length = fragment.getLength();
        if (fragment.getUint8Array(bytes).bad() || !bytes)
            return false;
        const JpegFrameHeader header = ReadJpegFrameHeader(bytes, length);
        if (first)
            precision = header.precision;
        first = false;
        const bool startsFrame = length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
        // Without lines in its header the decoder refuses the stream itself.
        if (!startsFrame || header.precision == 0 || header.rows == 0)
            return false;
        scans.severalScans = scans.severalScans || header.severalScans;
        scans.lossless = scans.lossless || (header.severalScans && header.lossless);
        // A grey stream under a colour header decodes right as long as one frame fills the object.
        const bool componentsDiffer = header.components != module.samples && frames > 1;
        if (header.columns != module.columns || header.rows != module.rows || componentsDiffer)
        {
            problem = "JPEG data holds an image of " + std::to_string(header.columns) + " x " +
                      std::to_string(header.rows) + ", " + Samples(header.components) + " where the header says " +
                      std::to_string(module.columns) + " x " + std::to_string(module.rows) + ", " +
                      Samples(module.samples);
            return true;
        }
        if ((header.precision > 8) != (precision > 8))
        {
            problem = "JPEG data holds frames of " + std::to_string(precision) + " and of " +
                      std::to_string(header.precision) + " bits";
            return true;
        }
        return false;
    });
    return problem;
}

// Bytes a decoder of `xfer` writes per sample.
std::uint64_t BytesPerSample(E_TransferSyntax xfer, const PixelModule& module, unsigned jpegPrecision)
{
    if (IsJpeg(xfer))
        return jpegPrecision == 0 || jpegPrecision > 8 ? 2 : 1;
    if (IsJpegLs(xfer) || IsJpeg2000(xfer))
        return module.bitsStored > 8 || module.bitsAllocated > 8 ? 2 : 1;
    if (xfer == EXS_RLELossless)
        return std::max(1, module.bitsAllocated / 8);
    return std::max(2, (module.bitsAllocated + 7) / 8);
}

std::string ByteCount(std::uint64_t bytes)
{
    return std::to_string(bytes) + " bytes";
}

// What the decoder of `xfer` makes of the `fragments` of the image `module` describes: `declared`
// says how it counts, `precision` is the first JPEG code stream's, `scans` what its header says of
// its scans, and `jpegProblem` why JPEG code streams cannot fill the image (JpegFramesProblem).
DecodedPixelSize DecodedSizeOf(const PixelModule& module, DcmPixelSequence& fragments, E_TransferSyntax xfer,
                               DeclaredPixels& declared, unsigned& precision, std::string& jpegProblem,
                               JpegFrameHeader& scans)
{
    declared.rows = module.rows;
    declared.columns = module.columns;
    declared.samplesPerPixel = module.samples;
    declared.numberOfFrames = module.frames;
    declared.fragments = fragments.card() > 0 ? fragments.card() - 1 : 0;
    if (IsJpeg(xfer))
        jpegProblem = JpegFramesProblem(fragments, module, DecodedPixelSize::Of(declared).frames, precision, scans);
    declared.bytesPerSample = BytesPerSample(xfer, module, precision);
    return DecodedPixelSize::Of(declared);
}

// The bytes of the largest frame's fragments, `starts` naming the frames' first fragments
// (FrameStarts), or each frame one fragment (`oneEach`); all fragments' bytes when neither says.
std::uint64_t LargestFrameStream(DcmPixelSequence& fragments, const std::vector<std::uint32_t>& starts, bool oneEach)
{
    std::uint64_t largest = 0;
    std::uint64_t frame = 0;
    std::size_t index = 0;
    std::size_t next = 1;
    AnyFragment(fragments, [&](DcmPixelItem& fragment) {
        if (oneEach || (next < starts.size() && index == starts[next]))
        {
            largest = std::max(largest, frame);
            frame = 0;
            ++next;
        }
        frame += fragment.getLength();
        ++index;
        return false;
    });
    return std::max(largest, frame);
}

// The fragments of each frame, found in one pass over them (FrameFragments); empty when they
// cannot be found so. `tableAside` says whether a table of several frames' offsets does not name
// their first fragments in order.
std::vector<std::uint32_t> FrameStarts(DcmPixelSequence& fragments, std::int64_t declaredFrames, bool& tableAside)
{
    FrameFragments frames(declaredFrames);
    auto* table = static_cast<DcmPixelItem*>(fragments.nextInContainer(nullptr));
    Uint8* bytes = nullptr;
    if (table && frames.TableNamesFrames(table->getLength()) && table->getUint8Array(bytes).good() && bytes)
        frames.SetOffsetTable(std::vector<unsigned char>(bytes, bytes + table->getLength()));
    AnyFragment(fragments, [&frames](DcmPixelItem& fragment) {
        frames.Add(fragment.getLength());
        return !frames.MayAssign();
    });
    tableAside = declaredFrames > 1 && table && table->getLength() > 0 && !frames.TableHolds();
    return frames.Starts();
}

// The offset table of the dataset's top-level encapsulated Pixel Data; null when it has none.
DcmPixelItem* OffsetTableOf(DcmDataset& dataset)
{
    DcmElement* element = nullptr;
    DcmPixelSequence* fragments = nullptr;
    auto* pixelData = dataset.findAndGetElement(DCM_PixelData, element, OFFalse).good()
                          ? dynamic_cast<DcmPixelData*>(element)
                          : nullptr;
    if (!pixelData || pixelData->getEncapsulatedRepresentation(dataset.getOriginalXfer(), nullptr, fragments).bad() ||
        !fragments)
        return nullptr;
    return static_cast<DcmPixelItem*>(fragments->nextInContainer(nullptr));
}

// What DecodeFramesApart (and the frames it decodes from their own fragments) writes into the
// dataset.
const DcmTagKey kRewrittenAttributes[] = {DCM_PhotometricInterpretation,
                                          DCM_SamplesPerPixel,
                                          DCM_PlanarConfiguration,
                                          DCM_BitsAllocated,
                                          DCM_BitsStored,
                                          DCM_HighBit,
                                          DCM_NumberOfFrames,
                                          DCM_LossyImageCompression};

} // namespace

PixelAttributes::PixelAttributes(DcmItem& item)
{
    for (const DcmTagKey& tag : kRewrittenAttributes)
    {
        DcmElement* element = nullptr;
        m_kept.emplace_back(item.findAndGetElement(tag, element, OFFalse).good() && element
                                ? static_cast<DcmElement*>(element->clone())
                                : nullptr);
    }
}

PixelAttributes::~PixelAttributes() = default;

void PixelAttributes::PutBack(DcmItem& item) const
{
    for (std::size_t k = 0; k < m_kept.size(); ++k)
    {
        if (m_kept[k])
        {
            auto* copy = static_cast<DcmElement*>(m_kept[k]->clone());
            if (item.insert(copy, OFTrue).bad())
                delete copy;
        }
        else
            item.findAndDeleteElement(kRewrittenAttributes[k], OFFalse, OFFalse);
    }
}

std::string RlePaddedLine(std::uint64_t padded, DcmItem& item)
{
    Uint16 rows = 0;
    Uint16 columns = 0;
    item.findAndGetUint16(DCM_Rows, rows);
    item.findAndGetUint16(DCM_Columns, columns);
    const std::uint64_t bytes = std::uint64_t(rows) * columns;
    return "RLE data decodes to " + (padded == 1 ? std::string("a segment") : std::to_string(padded) + " segments") +
           " of " + ByteCount(bytes + 1) + " where the header says " + std::to_string(columns) + " x " +
           std::to_string(rows) + ", " + ByteCount(bytes) +
           (padded == 1 ? "; its last byte" : "; the last byte of each") + ", a pad, is left out";
}

std::string FramesWithoutPixelsLine(const std::map<std::uint64_t, std::string>& problems, std::int64_t frames)
{
    if (problems.empty())
        return std::string();
    const std::string first = problems.begin()->second;
    if (problems.size() == 1)
        return first + "; that frame has no pixels, the other " + std::to_string(frames - 1) + " are shown";
    return first + "; " + std::to_string(problems.size()) + " of its " + std::to_string(frames) +
           " frames have no pixels, the others are shown";
}

OffsetTableAside::OffsetTableAside(DcmDataset& dataset) : m_dataset(dataset)
{
    DcmPixelItem* table = OffsetTableOf(dataset);
    Uint8* bytes = nullptr;
    if (!table || table->getLength() == 0 || table->getUint8Array(bytes).bad() || !bytes)
        return;
    m_table.assign(bytes, bytes + table->getLength());
    table->putUint8Array(nullptr, 0);
}

OffsetTableAside::~OffsetTableAside()
{
    // The decoding may have replaced the encapsulated pixels: the table is looked for again.
    if (m_table.empty())
        return;
    if (DcmPixelItem* table = OffsetTableOf(m_dataset); table && table->getLength() == 0)
        table->putUint8Array(m_table.data(), static_cast<Uint32>(m_table.size()));
}

bool DecodersStepThroughFragments(E_TransferSyntax xfer)
{
    return xfer == EXS_RLELossless || IsJpeg(xfer) || IsJpegLs(xfer);
}

std::string SampleFormat(DcmDataset& dataset)
{
    Uint16 representation = 0;
    Uint16 bitsStored = 0;
    dataset.findAndGetUint16(DCM_PixelRepresentation, representation);
    dataset.findAndGetUint16(DCM_BitsStored, bitsStored);
    return (representation == 1 ? "signed " : "unsigned ") + std::to_string(bitsStored) + " bits";
}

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
        if (StallingFragment(*fragments))
            return true;
    }
    return false;
}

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
        if (RleCannotHold(*owner, *fragments, declared, encoded))
            return true;
    }
    return false;
}

std::string StallingJpegProblem()
{
    return "JPEG data holds a marker the decoder cannot step over";
}

std::string RleCannotHoldProblem(double declared, double encoded)
{
    return "RLE data of " + WholeBytes(encoded) + " bytes cannot decode to the " + WholeBytes(declared) +
           " bytes the image size declares";
}

std::string PixelsNoDecoderTakes(DcmItem& item, DcmPixelSequence& fragments, E_TransferSyntax xfer,
                                 std::uint64_t& bytes, std::uint64_t* workingBytes)
{
    if (IsJpeg(xfer) && StallingFragment(fragments))
        return StallingJpegProblem();
    if (double declared = 0.0, encoded = 0.0;
        xfer == EXS_RLELossless && RleCannotHold(item, fragments, declared, encoded))
        return RleCannotHoldProblem(declared, encoded);
    DeclaredPixels declared;
    unsigned precision = 0;
    std::string problem;
    JpegFrameHeader scans;
    const PixelModule module(item);
    const DecodedPixelSize size = DecodedSizeOf(module, fragments, xfer, declared, precision, problem, scans);
    if (problem.empty() && !size.FitsOneValue())
        problem = "Decoded pixel data of " + ByteCount(size.totalBytes) + " is more than the decoder can take (" +
                  ByteCount(kMostValueBytes) + ")";
    bytes = size.totalBytes;
    if (workingBytes)
    {
        FrameGeometry frame;
        frame.rows = module.rows;
        frame.columns = module.columns;
        frame.samplesPerPixel = module.samples;
        frame.compressedBytes = LargestFrameStream(fragments, {}, declared.fragments == size.frames && size.frames > 1);
        frame.severalScans = scans.severalScans;
        frame.lossless = scans.lossless;
        *workingBytes = DecoderWorkingBytes(DecoderOf(xfer), frame);
    }
    return problem;
}

std::string DecodingProblem(const std::string& declared, std::int32_t transferSyntax, const DcmDataset& dataset)
{
    if (transferSyntax < 0 && !declared.empty())
        return "Unknown transfer syntax " + declared;
    const DcmXfer xfer(transferSyntax < 0 ? dataset.getOriginalXfer() : static_cast<E_TransferSyntax>(transferSyntax));
    if (xfer.isEncapsulated() && !DcmCodecList::canChangeCoding(xfer.getXfer(), EXS_LittleEndianExplicit))
        return std::string("No decoder for ") + xfer.getXferName();
    return std::string("Decoding ") + xfer.getXferName() + " failed";
}

namespace
{

// The components of the first scan after the marker segment at `offset`; 0 when no scan is found.
unsigned FirstScanComponents(const unsigned char* data, std::uint64_t length, std::uint64_t offset)
{
    while (offset + 4 < length && data[offset] == 0xFF)
    {
        const unsigned second = data[offset + 1];
        if (second == 0xDA)
            return data[offset + 4];
        if (second == 0xFF)
            offset += 1;
        else if (second == 0x01 || (second >= 0xD0 && second <= 0xD9))
            offset += 2;
        else
            offset += Uint16At(data + offset + 2) + 2;
    }
    return 0;
}

} // namespace

JpegFrameHeader ReadJpegFrameHeader(const unsigned char* data, std::uint64_t length)
{
    JpegFrameHeader header;
    if (!data)
        return header;
    for (std::uint64_t offset = 0; offset + 4 < length;)
    {
        const unsigned first = data[offset];
        const unsigned second = data[offset + 1];
        const unsigned marker = first << 8 | second;
        if (marker == 0xFF01)
        {
            header.stalls = true;
            return header;
        }
        if (marker <= 0xFFBF)
        {
            if (first != 0xFF || second < 0x03)
                return header; // not a marker: the search gives up
            offset += 2;
        }
        else if (marker <= 0xFFCF && marker != 0xFFC4 && marker != 0xFFC8 && marker != 0xFFCC)
        {
            header.precision = data[offset + 4];
            if (offset + 9 < length)
            {
                header.rows = Uint16At(data + offset + 5);
                header.columns = Uint16At(data + offset + 7);
                header.components = data[offset + 9];
            }
            const unsigned process = marker & 0x3;
            header.lossless = process == 3;
            header.severalScans = process == 2;
            if (!header.severalScans)
                header.severalScans = FirstScanComponents(data, length, offset) < header.components;
            return header;
        }
        else if (marker >= 0xFFD0 && marker <= 0xFFD9)
            offset += 2;
        else if (marker == 0xFFFF)
            offset += 1;
        else
            offset += Uint16At(data + offset + 2) + 2;
    }
    return header;
}

std::int64_t DeclaredFrames(DcmItem& item)
{
    Sint32 frames = 1;
    if (item.findAndGetSint32(DCM_NumberOfFrames, frames).bad())
        return 1;
    return frames;
}

PixelDecodingPlan PlanPixelDecoding(DcmDataset& dataset, std::uint64_t mostBytes, std::uint64_t mostWholeBytes,
                                    std::uint64_t mostSteps)
{
    PixelDecodingPlan plan;
    const E_TransferSyntax xfer = dataset.getOriginalXfer();
    // Without a decoder nothing is decoded, and the reader says so.
    if (!DcmXfer(xfer).isEncapsulated() || !DcmCodecList::canChangeCoding(xfer, EXS_LittleEndianExplicit))
        return plan;
    std::uint64_t allBytes = 0;
    DcmStack stack;
    while (plan.problem.empty() && dataset.search(DCM_PixelData, stack, ESM_afterStackTop, OFTrue).good())
    {
        auto* pixels = dynamic_cast<DcmPixelData*>(stack.top());
        // The search leaves the dataset itself off the stack. Images inside sequences (icons) are
        // decoded before, each on its own (DecodeImagesInSequences).
        DcmPixelSequence* fragments = nullptr;
        if (stack.card() != 1 || !pixels || pixels->getEncapsulatedRepresentation(xfer, nullptr, fragments).bad() ||
            !fragments)
            continue;
        const PixelModule module(dataset);
        DeclaredPixels declared;
        unsigned precision = 0;
        std::string jpegProblem;
        JpegFrameHeader scans;
        const DecodedPixelSize size = DecodedSizeOf(module, *fragments, xfer, declared, precision, jpegProblem, scans);
        allBytes = SizeSum(allBytes, size.totalBytes);
        plan.problem = jpegProblem;
        plan.size = size;
        plan.fragments = declared.fragments;
        plan.bytesPerSample = declared.bytesPerSample;
        plan.precision = precision;
        const bool stepping = DecodersStepThroughFragments(xfer);
        std::vector<std::uint32_t> starts = FrameStarts(*fragments, module.frames, plan.offsetTableAside);
        if (stepping)
            plan.frameStarts = std::move(starts);
        plan.framesApart = size.totalBytes > mostWholeBytes || !plan.frameStarts.empty();
        FrameGeometry frame;
        frame.rows = module.rows;
        frame.columns = module.columns;
        frame.samplesPerPixel = module.samples;
        frame.compressedBytes =
            LargestFrameStream(*fragments, plan.frameStarts, declared.fragments == size.frames && size.frames > 1);
        frame.severalScans = scans.severalScans;
        frame.lossless = scans.lossless;
        plan.workingBytes = DecoderWorkingBytes(DecoderOf(xfer), frame);
        plan.threadsOfItsOwn = DecodesOnThreadsOfItsOwn(DecoderOf(xfer), frame);
        // A frame decoded from its own fragments is handed a copy of them (but by the viewer's RLE
        // decoder, which reads them where they lie), on each of the pixel threads.
        if (!plan.frameStarts.empty())
        {
            if (xfer != EXS_RLELossless)
                plan.workingBytes = SizeSum(plan.workingBytes, frame.compressedBytes);
            plan.decoders = static_cast<unsigned>(
                std::min<std::uint64_t>(plan.frameStarts.size() - 1, static_cast<std::uint64_t>(PixelThreadCount())));
        }
        // What the walk over the file counts, held here too: a decoder stepping from the first
        // fragment to each takes n (n + 1) / 2 steps.
        const std::uint64_t items = fragments->card();
        if (plan.problem.empty() && stepping && plan.frameStarts.empty() &&
            SizeProduct(items, items + 1) / 2 > mostSteps)
            plan.problem = "Finding its " + std::to_string(declared.fragments) +
                           " fragments would take the decoder more than " + std::to_string(mostSteps) + " steps";
        // One fragment a frame leaves the decoder of the whole object nothing else to find.
        plan.wholeAfterApart = !plan.frameStarts.empty() && plan.frameStarts.size() - 1 < declared.fragments &&
                               size.totalBytes <= mostWholeBytes && SizeProduct(items, items + 1) / 2 <= mostSteps;
        // The frame call wants room for Bits Allocated, whatever the decoder writes.
        const std::uint64_t allocatedBits =
            SizeProduct(SizeProduct(SizeProduct(module.bitsAllocated, module.rows), module.columns), module.samples);
        plan.frameCallBytes = std::max(size.frameBytes, allocatedBits / 8 + (allocatedBits % 8 != 0 ? 1 : 0));
        plan.frameCallBytes += plan.frameCallBytes & 1;
        if (!plan.problem.empty() || !plan.framesApart)
            continue;
        if (!size.FrameFitsOneValue(plan.frameCallBytes))
            plan.problem = "A decoded frame of " + ByteCount(size.frameBytes) + " is more than the decoder can take (" +
                           ByteCount(kMostValueBytes) + ")";
        allBytes = SizeSum(allBytes, plan.frameCallBytes - size.frameBytes);
    }
    if (plan.problem.empty() && allBytes > mostBytes)
    {
        plan.problem = "Decoded pixel data of " + ByteCount(allBytes) + " cannot be held: one file may take " +
                       ByteCount(mostBytes) + " of the memory this process may use";
        plan.moreThanAFileMayTake = true;
    }
    if (!plan.problem.empty())
        plan.framesApart = false;
    return plan;
}

FramesApartResult DecodeFramesApart(DcmDataset& dataset, const PixelDecodingPlan& plan,
                                    const StopRequest& stopRequested, QevDicomImage::SeparatePixels& pixels,
                                    unsigned decoders)
{
    DcmElement* element = nullptr;
    auto* pixelData = dataset.findAndGetElement(DCM_PixelData, element, OFFalse).good()
                          ? dynamic_cast<DcmPixelData*>(element)
                          : nullptr;
    if (!pixelData || !plan.framesApart || !plan.problem.empty())
        return FramesApartResult::Failed;
    const E_TransferSyntax xfer = dataset.getOriginalXfer();
    const bool ownFragments = !plan.frameStarts.empty();
    if (ownFragments && plan.frameStarts.size() != plan.size.frames + 1)
        return FramesApartResult::Failed;
    const std::uint64_t frameBytes = plan.size.frameBytes;
    const std::uint64_t decodedBytes = plan.size.frames * frameBytes;
    // The last frame's call of the toolkit wants its whole buffer too.
    const std::uint64_t bytes = decodedBytes + (ownFragments ? 0 : plan.frameCallBytes - frameBytes);
    std::shared_ptr<unsigned char> memory = PixelArena::Instance().Allocate(static_cast<std::size_t>(bytes));
    if (!memory)
    {
        pixels.problem = "No memory for the " + ByteCount(bytes) + " of its decoded pixels";
        return FramesApartResult::NoMemory;
    }
    OFString colourModel;
    if (ownFragments)
    {
        DcmPixelSequence* fragments = nullptr;
        std::string model;
        FrameProblems problems;
        const OwnFragmentsResult result =
            pixelData->getEncapsulatedRepresentation(xfer, nullptr, fragments).good() && fragments
                ? DecodeFramesFromOwnFragments(dataset, *fragments, xfer, plan.frameStarts, frameBytes, memory.get(),
                                               stopRequested, model, problems, decoders > 0 ? decoders : plan.decoders)
                : OwnFragmentsResult::Failed;
        if (result == OwnFragmentsResult::Failed && !problems.empty())
            pixels.problem = std::move(problems.begin()->second);
        if (result != OwnFragmentsResult::Decoded)
            return result == OwnFragmentsResult::Stopped ? FramesApartResult::Stopped : FramesApartResult::Failed;
        if (!problems.empty())
        {
            auto named = std::make_shared<FrameProblems>();
            for (auto& [frame, problem] : problems)
                named->emplace_hint(named->end(), frame,
                                    "frame " + std::to_string(frame + 1) + " of " + std::to_string(plan.size.frames) +
                                        ": " + problem);
            pixels.frameProblems = std::move(named);
        }
        colourModel = model.c_str();
    }
    // Frames found by stepping: the viewer's RLE decoder reads on from each frame's first fragment
    // as the decoder of the whole object does, the toolkit's call does the same for the others.
    std::vector<RlePiece> rleFragments;
    RleImage rleImage;
    DcmPixelSequence* stepped = nullptr;
    if (!ownFragments && xfer == EXS_RLELossless &&
        (pixelData->getEncapsulatedRepresentation(xfer, nullptr, stepped).bad() || !stepped ||
         !ListFragments(*stepped, rleFragments) || !RleImage::Of(dataset, rleImage) ||
         rleImage.FrameBytes() != frameBytes))
        return FramesApartResult::Failed;
    std::optional<OffsetTableAside> aside;
    if (!ownFragments && plan.offsetTableAside)
        aside.emplace(dataset);
    std::size_t rleAt = 0;
    Uint32 fragment = 1;
    for (std::uint64_t frame = 0; !ownFragments && frame < plan.size.frames; ++frame)
    {
        if (stopRequested && stopRequested())
            return FramesApartResult::Stopped;
        unsigned char* const out = memory.get() + frame * frameBytes;
        if (xfer == EXS_RLELossless)
        {
            const RleFrameResult decoded = DecodeRleFrameAt(rleFragments.data(), rleFragments.size(), rleAt,
                                                            rleFragments.size() <= plan.size.frames, rleImage, out);
            if (!decoded.problem.empty())
            {
                pixels.problem = decoded.problem;
                return FramesApartResult::Failed;
            }
            if (RleNotes* notes = RleNotes::Current())
                notes->padded += decoded.padded;
            continue;
        }
        OFString model;
        if (pixelData
                ->getUncompressedFrame(&dataset, static_cast<Uint32>(frame), fragment, out,
                                       static_cast<Uint32>(plan.frameCallBytes), model)
                .bad())
            return FramesApartResult::Failed;
        if (frame == 0)
            colourModel = model;
    }

    // What the decoders of the whole write into the dataset once all frames are decoded.
    if (!colourModel.empty())
        dataset.putAndInsertString(DCM_PhotometricInterpretation, colourModel.c_str());
    if (IsJpeg(xfer) && (colourModel == "MONOCHROME2" || colourModel == "RGB" || colourModel == "YBR_FULL"))
        dataset.putAndInsertUint16(DCM_SamplesPerPixel, colourModel == "MONOCHROME2" ? 1 : 3);
    unsigned precision = plan.precision;
    if (IsJpeg2000(xfer))
    {
        DcmPixelSequence* fragments = nullptr;
        Uint32 streamPrecision = 0;
        OFBool isSigned = OFFalse;
        if (pixelData->getEncapsulatedRepresentation(xfer, nullptr, fragments).good() && fragments &&
            D2JPEG2000Decoder::readSampleFormat(fragments, 1, streamPrecision, isSigned).good())
            precision = streamPrecision;
    }
    if (IsJpeg(xfer) || IsJpeg2000(xfer))
        dataset.putAndInsertUint16(DCM_BitsAllocated, static_cast<Uint16>(plan.bytesPerSample * 8));
    Uint16 bitsStored = 0;
    Uint16 highBit = 0;
    if (precision > 0 && dataset.findAndGetUint16(DCM_BitsStored, bitsStored).good() && bitsStored > precision)
        dataset.putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(precision));
    if (precision > 0 && dataset.findAndGetUint16(DCM_HighBit, highBit).good() && highBit >= precision)
        dataset.putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(precision - 1));
    if (dataset.tagExists(DCM_NumberOfFrames) || plan.size.frames > 1)
        dataset.putAndInsertString(DCM_NumberOfFrames, std::to_string(plan.size.frames).c_str());
    const bool lossless = xfer == EXS_JPEGProcess14 || xfer == EXS_JPEGProcess14SV1 || xfer == EXS_JPEGLSLossless;
    if ((IsJpeg(xfer) || IsJpegLs(xfer)) && !lossless)
        dataset.putAndInsertString(DCM_LossyImageCompression, "01");

    pixels.bytes = std::move(memory);
    pixels.length = decodedBytes;
    return FramesApartResult::Decoded;
}

} // namespace QevDatapackage
