#pragma once

#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/reading/FileBytes.h"
#include "dicomdata/records/FrameValues.h"
#include "dicomdata/records/QevDicomImage.h"

#include <cstdint>
#include <optional>
#include <string>

class DcmDataset;

namespace QevDatapackage
{

/// What the memory budget holds for one file while it is read and after: the bytes its deflated
/// dataset inflates to, its dataset and records, and its pixels in the one form that is kept (as
/// stored, decoded, or compressed when they are not decoded). Each is counted before what it
/// counts is made; a refusal says why. One reading thread uses it.
class FileHolds
{
public:
    explicit FileHolds(PixelBudget& budget) : m_budget(budget) {}
    /// Notes a refusal for want of memory (MemoryRefusals), once for the file.
    ~FileHolds();
    FileHolds(const FileHolds&) = delete;
    FileHolds& operator=(const FileHolds&) = delete;

    /// Counts the bytes a deflated dataset inflates to, as they grow.
    InflatingBytes::MayHold Inflating();

    /// The dataset and the records made of it, `keptBytes` (KeptFileBytes); a DICOMDIR, held only
    /// until its paths are read and as large as its disc is full, is bounded by what is left of the
    /// share of all, not by the share of one file. False, with `why`, when they cannot be held.
    bool Dataset(std::uint64_t keptBytes, bool dicomDir, std::string& why);

    /// The pixels as stored, `stored` bytes. Kept in the very bytes a deflated dataset was inflated
    /// to (`inInflatedBytes`), they take over the count of those bytes. False, with `problem`, when
    /// they cannot be held.
    bool StoredPixels(std::uint64_t stored, bool inInflatedBytes, std::string& problem);
    /// The inflated bytes went: they are no longer counted on their own.
    void InflatedBytesGone() { m_inflated.reset(); }

    /// The decoded pixels, `bytes`, replacing what the pixels held, and beside them the working
    /// memory of up to `decoders` decoders of `working` bytes each until DecodersEnded; waits while
    /// other decoders take the room (PixelBudget::ReserveDecoding). How many decoders may run at
    /// once; 0, with `why`, when they cannot be held, or with `why` empty when `stopRequested` said stop.
    unsigned DecodedPixels(std::uint64_t bytes, std::uint64_t working, unsigned decoders,
                           const StopRequest& stopRequested, std::string& why);
    /// The decoders ended: their working memory is given back.
    void DecodersEnded() { m_working.reset(); }
    /// Decoded pixels counted beside what the pixels hold (a second decoder's output while the
    /// first's frames stay); null, with `why`, when they cannot be held.
    PixelBudget::Hold DecodedBeside(std::uint64_t bytes, std::string& why);
    /// The pixels hold nothing more.
    void DropPixels() { m_pixels.reset(); }

    /// Keeps the pixels of `dataset` in one form: the compressed fragments that the decoders left
    /// beside the decoded frames are counted with them or let go, compressed pixels that were not
    /// decoded are counted or let go (as when their decoded form was refused, `decodedRefused`).
    void KeepOneForm(DcmDataset& dataset, const QevDicomImage::SeparatePixels& pixels, bool decoded,
                     bool decodedRefused, const std::string& path);

    /// The file, or its pixels, needed what `refusal` refused (or more, `atLeast`): one that is not
    /// asked of the budget here (more decoded pixels than a file may take, say, or memory the
    /// system did not give).
    void Refused(const PixelBudget::Refusal& refusal, bool atLeast = false);
    /// The most a refusal of the file needed; 0 when nothing was refused.
    std::uint64_t RefusedBytes() const { return m_refusal.bytes; }

    /// The budget the file is counted in.
    PixelBudget& Budget() const { return m_budget; }

    /// What counts the pixels, and the dataset and records, until their last holder goes.
    const PixelBudget::Hold& Pixels() const { return m_pixels; }
    const PixelBudget::Hold& Records() const { return m_records; }

private:
    PixelBudget& m_budget;
    std::optional<PixelBudget::Reservation> m_inflated;
    PixelBudget::Hold m_records;
    PixelBudget::Hold m_pixels;
    PixelBudget::Hold m_working;
    PixelBudget::Refusal m_refusal; // the largest
    bool m_refusedAtLeast = false;
};

} // namespace QevDatapackage
