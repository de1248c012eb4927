#include "dcmtk/config/osconfig.h"

#include "dicomdata/records/QevDicomImagePixels.h"

#include "dicomdata/log/FileLines.h"
#include "dicomdata/memory/PixelThreads.h"
#include "dicomdata/records/ColourPixels.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/records/StoredValueLayout.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace QevDatapackage
{

namespace
{

// One colour table of a palette image: its descriptor (entries, 0 meaning 65536; first mapped
// value, signed for signed pixels; bits per entry) and its data, 16-bit words or, for 8-bit entries
// in half as many words, bytes.
bool ReadPaletteTable(const ElementIndex& elements, const DcmTagKey& descriptorTag, const DcmTagKey& dataTag,
                      bool isSigned, PaletteTable& table)
{
    DcmElement* descriptor = elements.Find(descriptorTag);
    DcmElement* data = elements.Find(dataTag);
    if (!descriptor || !data || descriptor->getVM() < 3)
        return false;
    Uint16 values[3] = {0, 0, 0};
    for (unsigned long i = 0; i < 3; ++i)
    {
        Sint16 signedValue = 0;
        if (descriptor->getUint16(values[i], i).bad())
        {
            if (descriptor->getSint16(signedValue, i).bad())
                return false;
            values[i] = static_cast<Uint16>(signedValue);
        }
    }
    const std::size_t entries = values[0] == 0 ? 65536 : values[0];
    table.firstMapped = isSigned ? static_cast<std::int16_t>(values[1]) : static_cast<std::int32_t>(values[1]);
    table.bits = values[2];
    Uint32 length = 0;
    const unsigned char* bytes = ElementBytes(data, length);
    if (!bytes || length == 0)
        return false;
    const std::size_t words = length / 2;
    table.entries.clear();
    if (table.bits == 8 && words < entries)
    {
        table.entries.assign(bytes, bytes + std::min<std::size_t>(entries, length));
    }
    else
    {
        table.entries.resize(std::min(entries, words));
        std::memcpy(table.entries.data(), bytes, table.entries.size() * 2);
    }
    return !table.entries.empty();
}

// Samples the records and the scenes read: one grey or palette sample of 8, 16 or 32 bits, or
// three colour samples of 8 or 16.
bool IsDrawnSampleFormat(int samplesPerPixel, int bitsAllocated)
{
    if (samplesPerPixel == 1)
        return bitsAllocated == 8 || bitsAllocated == 16 || bitsAllocated == 32;
    return samplesPerPixel == 3 && (bitsAllocated == 8 || bitsAllocated == 16);
}

std::string Describe(const std::shared_ptr<QevDicomPreINFO>& header)
{
    return header ? header->GetFilePath() : std::string("(memory)");
}

} // namespace

std::string FileEndsInFrameText(std::uint64_t frame, std::int64_t frames)
{
    return "File ends in frame " + std::to_string(frame) + " of " + std::to_string(frames);
}

const unsigned char* ElementBytes(DcmElement* element, Uint32& length)
{
    length = 0;
    if (!element)
        return nullptr;
    if (element->ident() == EVR_PixelData)
    {
        // Encapsulated pixel data that no decoder turned into native pixels has no bytes to offer.
        DcmPixelData* pixelData = static_cast<DcmPixelData*>(element);
        E_TransferSyntax current = EXS_Unknown;
        const DcmRepresentationParameter* parameter = nullptr;
        pixelData->getCurrentRepresentationKey(current, parameter);
        if (DcmXfer(current).isEncapsulated())
            return nullptr;
    }
    Uint8* bytes = nullptr;
    if (element->ident() == EVR_OW || element->ident() == EVR_lt)
    {
        Uint16* words = nullptr;
        if (element->getUint16Array(words).bad() || !words)
            return nullptr;
        bytes = reinterpret_cast<Uint8*>(words);
    }
    else if (element->getUint8Array(bytes).bad() || !bytes)
    {
        return nullptr;
    }
    length = element->getLength();
    return bytes;
}

void QevDicomImage::ReadPixelModule_i(const ElementIndex& elements)
{
    Uint16 value16 = 0;
    if (elements.GetUint16(DCM_Rows, value16))
        m_rows = value16;
    if (elements.GetUint16(DCM_Columns, value16))
        m_columns = value16;
    if (elements.GetUint16(DCM_SamplesPerPixel, value16))
        m_samplesPerPixel = value16;
    if (elements.GetUint16(DCM_BitsAllocated, value16))
        m_bitsAllocated = value16;
    if (elements.GetUint16(DCM_PixelRepresentation, value16))
        m_pixelRepresentation = value16;

    // Frames below 1 count as one, so an empty value never passes the size check, and the whole
    // 64-bit size is compared (a 32-bit comparison lets huge images through). Of a file that ends
    // inside its pixel data, the pixels hold the frames that are whole.
    const std::uint64_t declaredFrames = static_cast<std::uint64_t>(std::max(1, m_numberOfFrames));
    const bool endsInPixels = m_separatePixels.declaredFrames > 0 && m_separatePixels.wholeFrames < declaredFrames;
    const std::uint64_t frames = endsInPixels ? m_separatePixels.wholeFrames : declaredFrames;
    std::uint64_t length = 0;
    const unsigned char* bytes = nullptr;
    DcmElement* element = elements.Find(DCM_PixelData);
    const bool hasPixelElement = element != nullptr;
    // The reader said why there are no pixels, or where the file ends inside them: it may have left
    // the element out (a file cut inside it).
    const bool readerSaid = !m_separatePixels.problem.empty() || m_separatePixels.declaredFrames > 0;
    m_holdsPixelData = hasPixelElement || m_separatePixels.bytes || readerSaid;
    if (m_separatePixels.bytes)
    {
        bytes = m_separatePixels.bytes.get();
        length = m_separatePixels.length;
    }
    else if (hasPixelElement)
    {
        Uint32 valueLength = 0;
        bytes = ElementBytes(element, valueLength);
        length = valueLength;
    }
    // Uncompressed YBR_FULL_422 holds two bytes a pixel (Y1 Y2 Cb Cr for two pixels of a row);
    // decoded from JPEG it holds three, and the decoder made them RGB already.
    const std::uint64_t pixelsPerFrame = static_cast<std::uint64_t>(m_columns) * static_cast<std::uint64_t>(m_rows);
    const bool subsampled = m_samplesPerPixel == 3 && m_bitsAllocated == 8 &&
                            m_photometricInterpretation == "YBR_FULL_422" && bytes &&
                            static_cast<unsigned __int128>(length) <
                                static_cast<unsigned __int128>(pixelsPerFrame) * 3 * frames;
    const std::uint64_t frameBits = pixelsPerFrame * static_cast<std::uint64_t>(m_bitsAllocated) *
                                    static_cast<std::uint64_t>(subsampled ? 2 : m_samplesPerPixel);
    const std::uint64_t frameBytes = frameBits / 8;
    if (!m_separatePixels.problem.empty())
    {
        m_pixelProblem = m_separatePixels.problem;
    }
    else if (endsInPixels && frames == 0)
    {
        m_pixelProblem = FileEndsInFrameText(1, m_numberOfFrames);
    }
    else if (!hasPixelElement)
    {
        m_pixelProblem = "No pixel data in the file";
    }
    else
    {
        const unsigned __int128 expected = static_cast<unsigned __int128>(frameBits) * frames / 8;
        if (!bytes)
        {
            m_pixelProblem = "Pixel data cannot be decoded";
        }
        else if (frameBytes == 0 || !IsDrawnSampleFormat(m_samplesPerPixel, m_bitsAllocated) ||
                 (subsampled && m_columns % 2 != 0))
        {
            std::ostringstream reason;
            reason << "Unusable image size (" << m_columns << " x " << m_rows << ", " << m_bitsAllocated << " bits, "
                   << m_samplesPerPixel << " samples)";
            m_pixelProblem = reason.str();
        }
        else if (static_cast<unsigned __int128>(length) < expected)
        {
            std::ostringstream reason;
            reason << "Pixel data truncated: " << length << " of " << static_cast<std::uint64_t>(expected) << " bytes";
            m_pixelProblem = reason.str();
        }
        else
        {
            m_pixelData = bytes;
        }
    }
    if (!m_pixelProblem.empty())
    {
        // The one line that says why; a file that holds no pixels at all is no fault of its own.
        std::ostringstream line;
        line << ": " << m_pixelProblem << "; ";
        if (m_numberOfFrames > 1)
            line << "its " << m_numberOfFrames << " frames are kept as one image without pixels";
        else
            line << "image has no pixels";
        const char* cause = m_numberOfFrames > 1 ? "frames kept as one image without pixels" : "image has no pixels";
        if (hasPixelElement || readerSaid)
            LOG_FILE_LINE(WARN, Describe(m_preInfo), cause, line.str());
        else
            LOG_FILE_LINE(INFO, Describe(m_preInfo), cause, line.str());
    }

    QevDicomImageFrames& shared = *m_frames;
    shared.pixels = m_pixelData;
    shared.frameBytes = frameBytes;
    shared.subsampled = subsampled;
    // Frames without pixels show nothing: a bogus frame count must not make records. Of a file that
    // ends inside its pixel data, the frame it ends in is the last.
    shared.count =
        m_numberOfFrames > 1 && m_pixelData ? (endsInPixels ? static_cast<int>(frames) + 1 : m_numberOfFrames) : 1;
    shared.endsInPixels = endsInPixels && m_pixelData;
    shared.wholeFrames = frames;
    if (shared.endsInPixels)
        shared.fileEnd = FileEndsInFrameText(frames + 1, m_numberOfFrames);
}

void QevDicomImage::ReadPixelAttributes_i(const ElementIndex& elements)
{
    QevDicomImageFrames& frames = *m_frames;
    frames.samplesPerPixel = m_samplesPerPixel;
    frames.bitsAllocated = m_bitsAllocated;
    frames.pixelRepresentation = m_pixelRepresentation;
    frames.bitsStored = static_cast<Uint16>(m_bitsAllocated);
    elements.GetUint16(DCM_BitsStored, frames.bitsStored);
    Uint16 highBit = static_cast<Uint16>(frames.bitsStored - 1);
    elements.GetUint16(DCM_HighBit, highBit);
    elements.GetUint16(DCM_PlanarConfiguration, frames.planarConfiguration);

    const bool isSigned = m_pixelRepresentation == 1;
    frames.storedValues = StoredValueLayout(m_bitsAllocated, frames.bitsStored, highBit, isSigned);
    frames.valuesRead.assign(static_cast<std::size_t>(frames.count), false);
    if (m_pixelData && m_samplesPerPixel == 1 && m_photometricInterpretation == "PALETTE COLOR")
    {
        const std::pair<DcmTagKey, DcmTagKey> tags[3] = {
            {DCM_RedPaletteColorLookupTableDescriptor, DCM_RedPaletteColorLookupTableData},
            {DCM_GreenPaletteColorLookupTableDescriptor, DCM_GreenPaletteColorLookupTableData},
            {DCM_BluePaletteColorLookupTableDescriptor, DCM_BluePaletteColorLookupTableData}};
        frames.paletteUsable = true;
        for (int c = 0; c < 3 && frames.paletteUsable; ++c)
            frames.paletteUsable =
                ReadPaletteTable(elements, tags[c].first, tags[c].second, isSigned, frames.palette[c]);
        if (!frames.paletteUsable)
            LOG_FILE_LINE(WARN, Describe(m_preInfo), "palette colour lookup tables missing or unreadable",
                          ": palette colour lookup tables missing or unreadable; the indices are shown as grey");
    }

    // The padding attributes follow the pixel representation, whatever VR the file gave them
    // (implicit files read them as US).
    auto read = [&](const DcmTagKey& tag, std::int32_t& out) {
        Uint16 u = 0;
        Sint16 s = 0;
        if (elements.GetUint16(tag, u))
            out = isSigned ? static_cast<std::int16_t>(u) : static_cast<std::int32_t>(u);
        else if (elements.GetSint16(tag, s))
            out = isSigned ? static_cast<std::int32_t>(s) : static_cast<std::int32_t>(static_cast<std::uint16_t>(s));
        else
            return false;
        return true;
    };
    frames.hasPadding =
        read(DCM_PixelPaddingValue, frames.paddingValue) && read(DCM_PixelPaddingRangeLimit, frames.paddingRangeLimit);
}

void QevDicomImage::ReadStoredValues_i()
{
    QevDicomImageFrames& frames = *m_frames;
    // Each frame's values are put right once: a value shifted down would not survive a second
    // shift, and a frame's record may be made again. The first record is made before any other;
    // the others are made under the frames' mutex.
    StoredValueLayout layout;
    const std::size_t frame = static_cast<std::size_t>(m_frameIndex);
    if (m_pixelData && m_samplesPerPixel == 1 && m_frameIndex >= 0 && frame < frames.valuesRead.size() &&
        !frames.valuesRead[frame])
    {
        layout = frames.storedValues;
        frames.valuesRead[frame] = true;
    }
    // The padding pass reads every value anyway and puts it right on the way; otherwise the range
    // tells whether any value needs it, which native pixels almost never do.
    const bool putRight = ApplyFramePadding_i(layout);
    ComputeMinMax();
    if (!putRight && !layout.Holds(m_minValue, m_maxValue))
    {
        layout.Apply(const_cast<unsigned char*>(m_pixelData),
                     static_cast<std::uint64_t>(m_columns) * static_cast<std::uint64_t>(m_rows));
        ComputeMinMax();
    }
}

bool QevDicomImage::ApplyFramePadding_i(const StoredValueLayout& layout)
{
    const QevDicomImageFrames& frames = *m_frames;
    // In place in this frame of the shared pixels (replacing padding again changes nothing).
    if (!m_pixelData || !frames.hasPadding || m_samplesPerPixel != 1 || (m_bitsAllocated != 8 && m_bitsAllocated != 16))
        return false;
    unsigned char* pixels = const_cast<unsigned char*>(m_pixelData);
    const bool isSigned = m_pixelRepresentation == 1;
    if (m_bitsAllocated == 8 && !isSigned)
        ApplyPixelPadding_i(reinterpret_cast<std::uint8_t*>(pixels), frames.paddingRangeLimit, frames.paddingValue,
                            layout);
    else if (m_bitsAllocated == 8)
        ApplyPixelPadding_i(reinterpret_cast<std::int8_t*>(pixels), frames.paddingRangeLimit, frames.paddingValue,
                            layout);
    else if (!isSigned)
        ApplyPixelPadding_i(reinterpret_cast<std::uint16_t*>(pixels), frames.paddingRangeLimit, frames.paddingValue,
                            layout);
    else
        ApplyPixelPadding_i(reinterpret_cast<std::int16_t*>(pixels), frames.paddingRangeLimit, frames.paddingValue,
                            layout);
    return true;
}

void QevDicomImage::PrepareColour_i(bool subsampled)
{
    const QevDicomImageFrames& frames = *m_frames;
    const std::size_t pixels = static_cast<std::size_t>(m_columns) * static_cast<std::size_t>(m_rows);
    const Uint16 bitsStored = frames.bitsStored;
    if (m_samplesPerPixel == 3)
    {
        if (subsampled)
        {
            m_preparedPixels.resize(pixels * 3);
            ColourPixels::Ybr422ToRgb(m_pixelData, m_columns, m_rows, m_preparedPixels.data());
            m_pixelData = m_preparedPixels.data();
            return;
        }
        const Uint16 planar = frames.planarConfiguration;
        const bool ybr = m_photometricInterpretation == "YBR_FULL";
        if ((planar != 1 && !ybr) || (m_bitsAllocated != 8 && m_bitsAllocated != 16))
            return;
        const int sampleBytes = m_bitsAllocated / 8;
        m_preparedPixels.resize(pixels * 3 * static_cast<std::size_t>(sampleBytes));
        if (planar == 1)
            ColourPixels::Interleave(m_pixelData, pixels, sampleBytes, m_preparedPixels.data());
        else
            std::memcpy(m_preparedPixels.data(), m_pixelData, m_preparedPixels.size());
        if (ybr)
            ColourPixels::FullYbrToRgb(m_preparedPixels.data(), pixels, sampleBytes, bitsStored);
        m_pixelData = m_preparedPixels.data();
        return;
    }
    if (m_samplesPerPixel != 1 || m_photometricInterpretation != "PALETTE COLOR" || !frames.paletteUsable)
        return;
    const bool isSigned = m_pixelRepresentation == 1;
    std::vector<unsigned char> rgb(pixels * 3);
    if (!ColourPixels::PaletteToRgb(m_pixelData, pixels, m_bitsAllocated, isSigned, bitsStored, frames.palette[0],
                                    frames.palette[1], frames.palette[2], rgb.data()))
        return;
    m_preparedPixels = std::move(rgb);
    m_pixelData = m_preparedPixels.data();
    m_samplesPerPixel = 3;
    m_bitsAllocated = 8;
    m_pixelRepresentation = 0;
}

template <typename T>
void QevDicomImage::ApplyPixelPadding_i(T* pixels, std::int32_t rangeLimit, std::int32_t paddingValue,
                                        const StoredValueLayout& layout)
{
    // Padding is every value between the padding value and the range limit, both included.
    const std::int32_t low = std::min(paddingValue, rangeLimit);
    const std::int32_t high = std::max(paddingValue, rangeLimit);
    const T replacement = static_cast<T>(paddingValue);
    const long long count = static_cast<long long>(m_columns) * static_cast<long long>(m_rows);
    // Small frames are not worth waking the worker threads.
    const bool parallel = count >= 65536;
#pragma omp parallel for schedule(static) num_threads(PixelThreadCount()) if (parallel)
    for (long long i = 0; i < count; ++i)
    {
        const T stored = layout.ValueOf(pixels[i]);
        const std::int32_t v = static_cast<std::int32_t>(stored);
        if (v >= low && v <= high)
            pixels[i] = replacement;
        else if (stored != pixels[i])
            pixels[i] = stored;
    }
}

bool QevDicomImage::ComputeMinMax()
{
    if (m_samplesPerPixel != 1)
        return false;
    UpdateValueRange(static_cast<std::uint64_t>(std::max(0, m_columns)) * static_cast<std::uint64_t>(std::max(0, m_rows)));
    return true;
}

} // namespace QevDatapackage
