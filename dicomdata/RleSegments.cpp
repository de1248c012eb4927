#include "dcmtk/config/osconfig.h"

#include "dicomdata/RleSegments.h"

#include "dicomdata/DecodedPixelSize.h"
#include "dicomdata/PixelDecoding.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"

namespace QevDatapackage
{

namespace
{

constexpr std::uint64_t kHeaderBytes = 64;
constexpr std::uint32_t kMostSegments = 15;

std::uint32_t WordAt(const unsigned char* at)
{
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Counts what the toolkit's run decoder makes of a segment fed to it in pieces, run by run as it
// reads them: a run cut by the end of a piece goes on in the next (a replicate run's count byte
// 0x80 included, which it reads as 129 bytes and forgets when a piece ends after it).
class DecodedRuns
{
public:
    void Feed(const unsigned char* data, std::uint64_t length)
    {
        if (length == 0)
            return;
        if (m_suspended > 128)
        {
            m_bytes += 257u - m_suspended;
            m_suspended = 128;
            ++data;
            --length;
        }
        else if (m_suspended < 128)
        {
            const std::uint64_t left = m_suspended + 1u;
            m_suspended = 128;
            if (!Literal(data, length, left))
                return;
        }
        while (length > 0)
        {
            const unsigned char control = *data++;
            --length;
            if ((control & 0x80) == 0)
            {
                if (!Literal(data, length, (control & 0x7Fu) + 1u))
                    return;
            }
            else if (length > 0)
            {
                m_bytes += 257u - control;
                ++data;
                --length;
            }
            else
                m_suspended = control;
        }
    }

    std::uint64_t Bytes() const { return m_bytes; }

private:
    // False when the piece ends inside the run.
    bool Literal(const unsigned char*& data, std::uint64_t& length, std::uint64_t run)
    {
        if (length < run)
        {
            m_suspended = static_cast<unsigned char>(run - length - 1);
            m_bytes += length;
            length = 0;
            return false;
        }
        m_bytes += run;
        data += run;
        length -= run;
        return true;
    }

    std::uint64_t m_bytes = 0;
    unsigned char m_suspended = 128; // as the decoder keeps it: 128 when no run is cut
};

std::string Bytes(std::uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// Said alike the JPEG code streams of another size than the image's.
std::string SegmentProblem(std::uint64_t decoded, unsigned rows, unsigned columns)
{
    return "RLE data decodes to a segment of " + Bytes(decoded) + " where the header says " + std::to_string(columns) +
           " x " + std::to_string(rows) + ", " + Bytes(std::uint64_t(rows) * columns);
}

// The fragments after the offset table, one after the other.
class FragmentCursor
{
public:
    explicit FragmentCursor(DcmPixelSequence& sequence)
        : m_sequence(sequence), m_item(sequence.nextInContainer(nullptr)) // the offset table
    {
    }

    bool Next()
    {
        m_item = m_item ? m_sequence.nextInContainer(m_item) : nullptr;
        if (!m_item)
            return false;
        auto* fragment = static_cast<DcmPixelItem*>(m_item);
        Uint8* bytes = nullptr;
        length = fragment->getLength();
        if (length > 0 && (fragment->getUint8Array(bytes).bad() || !bytes))
            return false;
        data = bytes;
        return true;
    }

    const unsigned char* data = nullptr;
    std::uint64_t length = 0;

private:
    DcmPixelSequence& m_sequence;
    DcmObject* m_item;
};

} // namespace

std::string RleFrameProblem(const unsigned char* frame, std::uint64_t length, unsigned rows, unsigned columns)
{
    if (!frame || length < kHeaderBytes)
        return std::string();
    const std::uint32_t segments = WordAt(frame);
    if (segments < 1 || segments > kMostSegments)
        return std::string();
    for (std::uint32_t k = 1; k <= segments; ++k)
    {
        const std::uint64_t start = WordAt(frame + 4 * k);
        const std::uint64_t end = k < segments ? WordAt(frame + 4 * (k + 1)) : length;
        if (end > length || start > end)
            return std::string();
        DecodedRuns runs;
        runs.Feed(frame + start, end - start);
        if (runs.Bytes() != std::uint64_t(rows) * columns)
            return SegmentProblem(runs.Bytes(), rows, columns);
    }
    return std::string();
}

std::string RleObjectProblem(DcmDataset& dataset)
{
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    if (dataset.getOriginalXfer() != EXS_RLELossless ||
        dataset.findAndGetElement(DCM_PixelData, element, OFFalse).bad() || !element ||
        static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(EXS_RLELossless, nullptr, sequence).bad() ||
        !sequence)
        return std::string();
    Uint16 rows = 0;
    Uint16 columns = 0;
    dataset.findAndGetUint16(DCM_Rows, rows);
    dataset.findAndGetUint16(DCM_Columns, columns);
    DeclaredPixels declared;
    declared.numberOfFrames = DeclaredFrames(dataset);
    declared.fragments = sequence->card() > 0 ? sequence->card() - 1 : 0;
    const std::uint64_t frames = DecodedPixelSize::Of(declared).frames;
    const std::uint64_t expected = std::uint64_t(rows) * columns;

    FragmentCursor fragment(*sequence);
    for (std::uint64_t frame = 0; frame < frames; ++frame)
    {
        // The decoder wants the frame's whole header in its first fragment.
        if (!fragment.Next() || fragment.length < kHeaderBytes)
            return std::string();
        std::uint32_t header[kMostSegments + 1];
        for (std::uint32_t k = 0; k <= kMostSegments; ++k)
            header[k] = WordAt(fragment.data + 4 * k);
        const std::uint32_t segments = header[0];
        if (segments < 1 || segments > kMostSegments)
            return std::string();
        // The header's offsets count from the frame's first byte, across its fragments.
        std::uint64_t passed = 0;
        for (std::uint32_t k = 1; k <= segments; ++k)
        {
            if (header[k] < passed)
                return std::string();
            std::uint64_t at = header[k] - passed;
            while (at > fragment.length)
            {
                at -= fragment.length;
                passed += fragment.length;
                if (!fragment.Next())
                    return std::string();
            }
            DecodedRuns runs;
            bool more = true;
            if (k < segments)
            {
                if (header[k + 1] < header[k])
                    return std::string();
                std::uint64_t left = header[k + 1] - header[k];
                while (more && left > fragment.length - at)
                {
                    runs.Feed(fragment.data + at, fragment.length - at);
                    left -= fragment.length - at;
                    passed += fragment.length;
                    at = 0;
                    more = fragment.Next();
                }
                if (more)
                    runs.Feed(fragment.data + at, left);
            }
            else
            {
                // The last segment has no end in the header: the decoder reads whole fragments
                // until it has decoded a segment's bytes, and the next frame starts after them.
                for (;;)
                {
                    runs.Feed(fragment.data + at, fragment.length - at);
                    if (runs.Bytes() >= expected)
                        break;
                    passed += fragment.length;
                    at = 0;
                    if (!fragment.Next())
                        break;
                }
            }
            if (runs.Bytes() != expected)
                return SegmentProblem(runs.Bytes(), rows, columns);
        }
    }
    return std::string();
}

} // namespace QevDatapackage
