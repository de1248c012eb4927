#include "dcmtk/config/osconfig.h"

#include "dicomdata/reading/FileHolds.h"

#include "dicomdata/log/FileLines.h"
#include "dicomdata/memory/DecodedPixelSize.h"
#include "dicomdata/memory/DecoderWorkingMemory.h"
#include "dicomdata/memory/MemoryRefusals.h"
#include "dicomdata/reading/PixelsInFileBytes.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"

#include <utility>

namespace QevDatapackage
{

FileHolds::~FileHolds()
{
    if (m_refusal)
        MemoryRefusals::Note(m_refusal, m_refusedAtLeast);
}

void FileHolds::Refused(const PixelBudget::Refusal& refusal, bool atLeast)
{
    if (!refusal || refusal.bytes < m_refusal.bytes)
        return;
    m_refusal = refusal;
    m_refusedAtLeast = atLeast;
}

InflatingBytes::MayHold FileHolds::Inflating()
{
    // The inflater's own state counts beside the bytes it makes, from before it starts until they
    // take over the count or go.
    const std::uint64_t working = DecoderWorkingBytes(DecoderCodec::Deflate, FrameGeometry());
    m_inflated.emplace(m_budget);
    std::string refused; // then the first growth is refused too, and says why
    m_inflated->Resize(working, refused);
    return [this, working](std::uint64_t bytes, std::string& why) {
        PixelBudget::Refusal refusal;
        if (m_inflated->Resize(SizeSum(bytes, working), why, &refusal))
            return true;
        Refused(refusal, true);
        why = "more than it may hold: " + why;
        return false;
    };
}

bool FileHolds::Dataset(std::uint64_t keptBytes, bool dicomDir, std::string& why)
{
    PixelBudget::Refusal refusal;
    m_records = dicomDir ? m_budget.ReserveBesidePixels(keptBytes, "Its dataset", why, &refusal)
                         : m_budget.Reserve(keptBytes, "Its dataset", why, &refusal);
    if (!m_records)
        Refused(refusal);
    return m_records != nullptr;
}

bool FileHolds::StoredPixels(std::uint64_t stored, bool inInflatedBytes, std::string& problem)
{
    // Kept where they were inflated, they take over the count of the inflated bytes, which else
    // stays until those bytes go: what is resident is counted throughout.
    PixelBudget::Refusal refusal;
    if (std::string cause; inInflatedBytes && m_inflated)
    {
        if (m_inflated->Resize(stored, cause, &refusal))
            m_pixels = m_inflated->Held();
        else
            problem = "Pixel data of " + std::to_string(stored) + " bytes cannot be held: " + cause;
    }
    else
        m_pixels = m_budget.Reserve(stored, "Pixel data", problem, &refusal);
    if (!m_pixels)
        Refused(refusal);
    return m_pixels != nullptr;
}

unsigned FileHolds::DecodedPixels(std::uint64_t bytes, std::uint64_t working, unsigned decoders,
                                  const StopRequest& stopRequested, std::string& why)
{
    PixelBudget::Decoding decoding =
        m_budget.ReserveDecoding(bytes, working, decoders, "Decoded pixel data", why, stopRequested);
    m_pixels = std::move(decoding.pixels);
    m_working = std::move(decoding.working);
    if (!m_pixels && !why.empty()) // not a stop: the budget refused the pixels with their decoders
        Refused(decoding.refusal);
    return m_pixels ? decoding.decoders : 0;
}

PixelBudget::Hold FileHolds::DecodedBeside(std::uint64_t bytes, std::string& why)
{
    return m_budget.Reserve(bytes, "Decoded pixel data", why);
}

void FileHolds::KeepOneForm(DcmDataset& dataset, const QevDicomImage::SeparatePixels& pixels, bool decoded,
                            bool decodedRefused, const std::string& path)
{
    // The toolkit's decoders keep the compressed fragments beside what they decode, and frames
    // decoded apart leave them in the dataset. Compressed pixels that are not decoded are counted,
    // and go when they cannot be held or when their decoded form could not: they show nothing.
    std::string why;
    if (decoded && pixels.bytes)
    {
        // When the element cannot stand for the frames decoded apart, its fragments stay beside
        // them: counted with them, or let go (the frames show without them).
        if (const std::uint64_t compressed =
                LeavePixelsInDecodedBytes(dataset, pixels) ? 0 : EncapsulatedPixelBytes(dataset);
            compressed > 0)
        {
            if (PixelBudget::Hold fragments = m_budget.Reserve(compressed, "Its compressed pixel data", why))
                m_pixels = m_pixels ? Holding(m_pixels, std::move(fragments)) : std::move(fragments);
            else
            {
                LOG_FILE_LINE(WARN, path, "compressed pixel data let go beside its decoded frames",
                              ": " + why + "; let go beside its decoded frames");
                dataset.findAndDeleteElement(DCM_PixelData);
            }
        }
    }
    else if (decoded)
        dataset.removeAllButCurrentRepresentations();
    else if (const std::uint64_t compressed = EncapsulatedPixelBytes(dataset); compressed > 0)
    {
        PixelBudget::Refusal refusal;
        if (!decodedRefused && (m_pixels = m_budget.Reserve(compressed, "Pixel data", why, &refusal)))
            return;
        Refused(refusal);
        dataset.findAndDeleteElement(DCM_PixelData);
    }
}

} // namespace QevDatapackage
