#include "dcmtk/config/osconfig.h"

#include "dicomdata/reading/CutFiles.h"

#include "dicomdata/log/FileLines.h"
#include "dicomdata/pixels/PixelDecoding.h"
#include "dicomdata/reading/PixelsInFileBytes.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcistrma.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcvr.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace QevDatapackage
{

namespace
{

constexpr std::uint32_t kItem = 0xFFFEE000u;
constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFFu;

std::uint32_t Little32(const unsigned char* at)
{
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// A fragment of encapsulated pixel data: where its value lies in the dataset's bytes.
struct Fragment
{
    std::uint64_t offset;
    std::uint32_t length;
};

// The items of the encapsulated value at `offset` that lie whole within the bytes, the offset table
// first; they end at the first that does not (or at the sequence's end).
std::vector<Fragment> WholeItems(const DatasetBytes& bytes, std::uint64_t offset)
{
    std::vector<Fragment> items;
    unsigned char header[8];
    while (offset + sizeof header <= bytes.size && bytes.read(offset, header, sizeof header) == sizeof header)
    {
        const std::uint32_t tag = Little32(header) << 16 | Little32(header) >> 16;
        const std::uint32_t length = Little32(header + 4);
        // A value of odd length is no fragment the toolkit can be given to read later.
        if (tag != kItem || length == kUndefinedLength || length % 2 != 0 ||
            offset + sizeof header + length > bytes.size)
            break;
        items.push_back(Fragment{offset + sizeof header, length});
        offset += sizeof header + length;
    }
    return items;
}

bool IsCodeStream(E_TransferSyntax xfer)
{
    return (xfer >= EXS_JPEGProcess1 && xfer <= EXS_JPEGProcess14SV1) || xfer == EXS_JPEGLSLossless ||
           xfer == EXS_JPEGLSLossy || xfer == EXS_JPEG2000LosslessOnly || xfer == EXS_JPEG2000 ||
           xfer == EXS_JPEG2000MulticomponentLosslessOnly || xfer == EXS_JPEG2000Multicomponent;
}

// A fragment that starts a JPEG, JPEG-LS or JPEG 2000 code stream (SOI, SOC, or the JP2 signature
// box), and one that ends it (EOI or EOC, the last two bytes or the two before the byte that pads
// it to an even length, which some encoders leave as it was in memory).
bool StartsCodeStream(const DatasetBytes& bytes, const Fragment& fragment)
{
    unsigned char head[8] = {};
    if (fragment.length < 2 || bytes.read(fragment.offset, head, std::min<std::size_t>(8, fragment.length)) < 2)
        return false;
    static const unsigned char kJp2[8] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
    return (head[0] == 0xFF && (head[1] == 0xD8 || head[1] == 0x4F)) ||
           (fragment.length >= 8 && std::equal(head, head + 8, kJp2));
}

bool EndsCodeStream(const DatasetBytes& bytes, const Fragment& fragment)
{
    unsigned char tail[3] = {};
    if (fragment.length < 3 || bytes.read(fragment.offset + fragment.length - 3, tail, 3) != 3)
        return false;
    return (tail[1] == 0xFF && tail[2] == 0xD9) || (tail[0] == 0xFF && tail[1] == 0xD9);
}

// The first fragment of every whole frame, in order, then one past the last fragment of the last:
// frame k holds fragments [starts[k], starts[k + 1]); empty when none is whole or the frames cannot
// be told apart. No more than `frames`.
std::vector<std::size_t> WholeFrameStarts(const DatasetBytes& bytes, const std::vector<Fragment>& fragments,
                                          E_TransferSyntax xfer, std::uint64_t frames)
{
    std::vector<std::size_t> starts;
    if (xfer == EXS_RLELossless)
    {
        // Each frame is one fragment.
        const std::uint64_t whole = std::min<std::uint64_t>(fragments.size(), frames);
        for (std::size_t k = 0; k <= whole && whole > 0; ++k)
            starts.push_back(k);
        return starts;
    }
    if (!IsCodeStream(xfer) || fragments.empty() || !StartsCodeStream(bytes, fragments.front()))
        return starts;
    // A frame runs from a fragment that starts a code stream to one that ends it, which the next
    // frame's start follows: neither marker can stand inside the coded data there.
    std::size_t begin = 0;
    for (std::size_t k = 0; k < fragments.size() && starts.size() < frames; ++k)
    {
        if (EndsCodeStream(bytes, fragments[k]) &&
            (k + 1 == fragments.size() || StartsCodeStream(bytes, fragments[k + 1])))
        {
            starts.push_back(begin);
            begin = k + 1;
        }
    }
    if (!starts.empty())
        starts.push_back(begin);
    return starts;
}

// The whole frames of encapsulated pixel data as a Pixel Data of their fragments; the bytes they take.
std::uint64_t KeepWholeEncapsulated(DcmDataset& dataset, const SequenceNesting::ValueLocation& location,
                                    E_TransferSyntax xfer, const DatasetBytes& bytes, std::int64_t declared,
                                    std::uint64_t& whole)
{
    whole = 0;
    std::vector<Fragment> fragments = WholeItems(bytes, location.offset);
    if (fragments.size() < 2)
        return 0;
    fragments.erase(fragments.begin()); // the offset table
    const std::vector<std::size_t> starts =
        WholeFrameStarts(bytes, fragments, xfer, static_cast<std::uint64_t>(std::max<std::int64_t>(1, declared)));
    if (starts.size() < 2)
        return 0;
    whole = starts.size() - 1;
    const std::size_t kept = starts.back();

    auto sequence = std::make_unique<DcmPixelSequence>(DCM_PixelSequenceTag);
    // The frames' first fragments, counted as an offset table counts: from the first fragment's item
    // tag, 8 bytes of tag and length per item.
    std::vector<Uint8> table;
    if (whole > 1)
    {
        std::uint64_t position = 0;
        std::size_t next = 0;
        for (std::size_t k = 0; k < kept && next + 1 < starts.size(); ++k)
        {
            if (k == starts[next])
            {
                for (int shift = 0; shift < 32; shift += 8)
                    table.push_back(static_cast<Uint8>(position >> shift));
                ++next;
            }
            position += 8 + fragments[k].length;
        }
    }
    auto* offsets = new DcmPixelItem(DCM_PixelItemTag);
    if (sequence->insert(offsets).bad() ||
        (!table.empty() && offsets->putUint8Array(table.data(), static_cast<unsigned long>(table.size())).bad()))
        return 0;
    std::uint64_t values = table.size();
    for (std::size_t k = 0; k < kept; ++k)
    {
        auto item = std::make_unique<DcmPixelItem>(DCM_PixelItemTag);
        if (item->createValueFromTempFile(bytes.source(fragments[k].offset), fragments[k].length, EBO_LittleEndian)
                .bad() ||
            sequence->insert(item.get()).bad())
            return 0;
        item.release();
        values += fragments[k].length;
    }
    auto pixels = std::make_unique<DcmPixelData>(DCM_PixelData);
    pixels->putOriginalRepresentation(xfer, nullptr, sequence.release());
    if (dataset.insert(pixels.get(), OFTrue).bad())
        return 0;
    pixels.release();
    return values;
}

// The bytes of one native frame as the images hold it; 0 for a sample format they cannot.
std::uint64_t NativeFrameBytes(DcmDataset& dataset, std::uint32_t declaredLength, std::int64_t frames)
{
    Uint16 rows = 0, columns = 0, bitsAllocated = 0, samples = 1;
    dataset.findAndGetUint16(DCM_Rows, rows);
    dataset.findAndGetUint16(DCM_Columns, columns);
    dataset.findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    dataset.findAndGetUint16(DCM_SamplesPerPixel, samples);
    OFString photometric;
    dataset.findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    const std::uint64_t pixels = static_cast<std::uint64_t>(rows) * columns;
    // Uncompressed YBR_FULL_422 holds two bytes a pixel, as the images read it.
    const bool subsampled = samples == 3 && bitsAllocated == 8 && photometric == "YBR_FULL_422" &&
                            declaredLength < pixels * 3 * static_cast<std::uint64_t>(std::max<std::int64_t>(1, frames));
    const std::uint64_t bits = pixels * bitsAllocated * (subsampled ? 2u : samples);
    return bits % 8 == 0 ? bits / 8 : 0;
}

// The whole frames of native pixel data as a Pixel Data of their bytes; the bytes they take.
std::uint64_t KeepWholeNative(DcmDataset& dataset, const SequenceNesting::ValueLocation& location,
                              E_TransferSyntax xfer, const DatasetBytes& bytes, std::int64_t declared,
                              std::uint64_t& whole)
{
    whole = 0;
    const std::uint64_t frameBytes = NativeFrameBytes(dataset, location.length, declared);
    const std::uint64_t there =
        std::min<std::uint64_t>(location.length, bytes.size > location.offset ? bytes.size - location.offset : 0);
    if (frameBytes == 0)
        return 0;
    whole =
        std::min<std::uint64_t>(there / frameBytes, static_cast<std::uint64_t>(std::max<std::int64_t>(1, declared)));
    // A value's length is even: an odd one takes the pad byte after it, when it is there.
    std::uint64_t length = whole * frameBytes;
    if (length % 2 != 0)
        length = length + 1 <= there ? length + 1 : (--whole) * frameBytes;
    if (whole == 0 || length % 2 != 0)
        return whole = 0;
    const DcmXfer encoding(xfer);
    DcmEVR vr = EVR_OW;
    if (encoding.isExplicitVR())
    {
        // As the file writes it: 8-bit samples may come as OW.
        char name[3] = {};
        if (bytes.read(location.elementOffset + 4, reinterpret_cast<unsigned char*>(name), 2) == 2)
            vr = DcmVR(name).getEVR() == EVR_OB ? EVR_OB : EVR_OW;
    }
    auto pixels = std::make_unique<DcmPixelData>(DcmTag(DCM_PixelData, vr));
    if (pixels
            ->createValueFromTempFile(bytes.source(location.offset), static_cast<Uint32>(length),
                                      encoding.getByteOrder())
            .bad() ||
        dataset.insert(pixels.get(), OFTrue).bad())
        return whole = 0;
    pixels.release();
    return length;
}

std::string TagText(std::uint32_t tag)
{
    char text[16];
    std::snprintf(text, sizeof text, "(%04X,%04X)", static_cast<unsigned>(tag >> 16),
                  static_cast<unsigned>(tag & 0xFFFF));
    return text;
}

} // namespace

FileEnd WhereItEnds(const SequenceNesting::Structure& found)
{
    if (!found.endsInElement)
        return FileEnd::Whole;
    const SequenceNesting::ValueLocation& pixels = found.pixelData;
    if (pixels.cut)
        return FileEnd::InPixels;
    return pixels.started && found.endsInElementAt > pixels.elementOffset ? FileEnd::AfterPixels
                                                                          : FileEnd::BeforePixels;
}

bool KeepsWhatIsWhole(const SequenceNesting::Structure& found)
{
    const FileEnd end = WhereItEnds(found);
    return end == FileEnd::InPixels || end == FileEnd::AfterPixels;
}

std::uint64_t KeepWholeFrames(DcmDataset& dataset, const SequenceNesting::ValueLocation& location,
                              std::int32_t transferSyntax, const DatasetBytes& bytes,
                              QevDicomImage::SeparatePixels& pixels)
{
    const std::int64_t declared = DeclaredFrames(dataset);
    const E_TransferSyntax xfer = transferSyntax < 0 ? EXS_Unknown : static_cast<E_TransferSyntax>(transferSyntax);
    const bool encapsulated = location.length == kUndefinedLength;
    // Whether the frames can be told apart: by their size, or by their fragments. The bytes may end
    // in the element's header, before any frame.
    const bool told = location.length == 0 ||
                      (encapsulated ? xfer == EXS_RLELossless || IsCodeStream(xfer)
                                    : xfer != EXS_Unknown && NativeFrameBytes(dataset, location.length, declared) > 0);
    std::uint64_t whole = 0;
    std::uint64_t kept = 0;
    if (told && location.length != 0)
        kept = encapsulated ? KeepWholeEncapsulated(dataset, location, xfer, bytes, declared, whole)
                            : KeepWholeNative(dataset, location, xfer, bytes, declared, whole);
    if (told && (declared > 1 || whole > 0))
    {
        pixels.wholeFrames = whole;
        pixels.declaredFrames = std::max<std::int64_t>(1, declared);
    }
    else
    {
        pixels.problem = CutPixelsProblem(location, 0, bytes.size);
    }
    return kept;
}

bool ReadWholeFrames(DcmDataset& dataset)
{
    DcmElement* pixels = nullptr;
    return dataset.findAndGetElement(DCM_PixelData, pixels, OFFalse).good() && pixels &&
           pixels->loadAllDataIntoMemory().good();
}

void LogFileEnd(const std::string& path, const SequenceNesting::Structure& found,
                const QevDicomImage::SeparatePixels& pixels)
{
    const FileEnd end = WhereItEnds(found);
    if (end == FileEnd::AfterPixels)
    {
        LOG_FILE_LINE(INFO, path, "the file ends inside an element after its pixel data",
                      ": the file ends inside the element " + TagText(found.endsInTag) +
                          " after its pixel data; the elements before it are read");
        return;
    }
    if (end != FileEnd::InPixels || pixels.wholeFrames == 0 || pixels.declaredFrames < 1)
        return;
    const std::string frames = std::to_string(pixels.declaredFrames);
    if (pixels.wholeFrames >= static_cast<std::uint64_t>(pixels.declaredFrames))
        LOG_FILE_LINE(INFO, path, "the file ends inside its pixel data after its last frame",
                      ": the file ends inside its pixel data after its last frame; its " + frames +
                          (pixels.declaredFrames == 1 ? " frame is read" : " frames are read"));
    else
        LOG_FILE_LINE(WARN, path, "the file ends inside its pixel data; the frames before are read",
                      ": the file ends in frame " + std::to_string(pixels.wholeFrames + 1) + " of " + frames +
                          "; the " + std::to_string(pixels.wholeFrames) + " frames before it are read");
}

} // namespace QevDatapackage
