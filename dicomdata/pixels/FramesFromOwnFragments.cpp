#include "dcmtk/config/osconfig.h"

#include "dicomdata/pixels/FramesFromOwnFragments.h"

#include "dicomdata/log/FileLines.h"
#include "dicomdata/log/ToolkitMessages.h"
#include "dicomdata/memory/PixelThreads.h"
#include "dicomdata/pixels/PixelDecoding.h"
#include "dicomdata/pixels/RleCodec.h"
#include "dicomdata/pixels/RleDecoder.h"
#include "foundation/ParallelFailure.h"

#include "dcmtk/dcmdata/dccodec.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace QevDatapackage
{

namespace
{

// What the decoders of one frame read of the item holding the pixels. Number of Frames is left
// out: each frame's item holds one.
const DcmTagKey kFrameAttributes[] = {DCM_SOPClassUID,
                                      DCM_SamplesPerPixel,
                                      DCM_PhotometricInterpretation,
                                      DCM_PlanarConfiguration,
                                      DCM_Rows,
                                      DCM_Columns,
                                      DCM_BitsAllocated,
                                      DCM_BitsStored,
                                      DCM_HighBit,
                                      DCM_PixelRepresentation};

using Fragment = RlePiece;

// A pixel sequence of one frame: an empty offset table and the frame's fragments joined in one
// fragment, as the toolkit's decoders of the whole object join them (JPEG reads on across
// fragments).
class FrameSequence
{
public:
    FrameSequence() : m_sequence(DCM_PixelSequenceTag)
    {
        m_sequence.insert(new DcmPixelItem(DCM_PixelItemTag));
        m_fragment = new DcmPixelItem(DCM_PixelItemTag);
        m_sequence.insert(m_fragment);
    }

    bool Hold(const std::vector<Fragment>& fragments, std::uint32_t first, std::uint32_t end)
    {
        std::uint64_t length = 0;
        for (std::uint32_t k = first; k < end; ++k)
            length += fragments[k].length;
        Uint8* bytes = nullptr;
        if (length == 0 || length > 0xFFFFFFFEu ||
            m_fragment->createUint8Array(static_cast<Uint32>(length), bytes).bad() || !bytes)
            return false;
        for (std::uint32_t k = first; k < end; ++k)
        {
            std::memcpy(bytes, fragments[k].bytes, static_cast<std::size_t>(fragments[k].length));
            bytes += fragments[k].length;
        }
        return true;
    }

    DcmPixelSequence& Sequence() { return m_sequence; }

private:
    DcmPixelSequence m_sequence;
    DcmPixelItem* m_fragment; // owned by the sequence
};

// What the decoding of every frame shares.
struct Frames
{
    DcmXfer xfer;
    const std::vector<Fragment>& fragments;
    const std::vector<std::uint32_t>& starts;
    std::uint64_t frameBytes;
    unsigned char* out;
    /// RLE frames go to the viewer's own decoder, straight from their fragments.
    bool rle;
    RleImage image;
    /// What a frame of another syntax that fails says.
    std::string failure;
};

// Why frame `frame` did not decode; empty when it did. `padded` counts its RLE segments cut by
// their pad byte.
std::string DecodeFrame(const Frames& frames, std::uint64_t frame, FrameSequence* sequence, DcmItem* item,
                        OFString& model, unsigned& padded)
{
    const std::uint32_t first = frames.starts[frame];
    const std::uint32_t end = frames.starts[frame + 1];
    unsigned char* const out = frames.out + frame * frames.frameBytes;
    if (frames.rle)
    {
        const RleFrameResult decoded = DecodeRleFrame(frames.fragments.data() + first, end - first, frames.image, out,
                                                      RleLastSegment::EndsWithThePieces);
        padded = decoded.padded;
        return decoded.problem;
    }
    Uint32 start = 1;
    if (!sequence || !item || !sequence->Hold(frames.fragments, first, end) ||
        DcmCodecList::decodeFrame(frames.xfer, nullptr, &sequence->Sequence(), item, 0, start, out,
                                  static_cast<Uint32>(frames.frameBytes), model)
            .bad())
        return frames.failure;
    return std::string();
}

bool IsJpeg(E_TransferSyntax xfer)
{
    return xfer >= EXS_JPEGProcess1 && xfer <= EXS_JPEGProcess14SV1;
}

// Whether the toolkit's JPEG decoder of the whole object makes colour frames planes: only for
// the retired hardcopy colour images and for ultrasound images decoded to YBR_FULL.
bool JpegMakesPlanes(DcmItem& item, const OFString& colourModel)
{
    OFString sopClass;
    item.findAndGetOFString(DCM_SOPClassUID, sopClass);
    if (sopClass == UID_RETIRED_HardcopyColorImageStorage)
        return true;
    return colourModel == "YBR_FULL" &&
           (sopClass == UID_UltrasoundMultiframeImageStorage || sopClass == UID_UltrasoundImageStorage);
}

} // namespace

OwnFragmentsResult DecodeFramesFromOwnFragments(DcmItem& dataset, DcmPixelSequence& fragments, E_TransferSyntax xfer,
                                                const std::vector<std::uint32_t>& starts, std::uint64_t frameBytes,
                                                unsigned char* out, const StopRequest& stopRequested,
                                                std::string& colourModel, FrameProblems& frameProblems,
                                                unsigned decoders)
{
    // Listed on this thread: the toolkit may touch an element's state when its value is first asked for.
    std::vector<Fragment> listed;
    if (starts.size() < 2 || frameBytes == 0 || frameBytes > 0xFFFFFFFEu || !ListFragments(fragments, listed) ||
        starts.back() != listed.size())
        return OwnFragmentsResult::Failed;
    const DcmXfer syntax(xfer);
    const std::string failure = std::string("Decoding ") + syntax.getXferName() + " failed";
    Frames frames{syntax, listed, starts, frameBytes, out, xfer == EXS_RLELossless, RleImage(), failure};
    if (frames.rle && (!RleImage::Of(dataset, frames.image) || frames.image.FrameBytes() != frameBytes))
        return OwnFragmentsResult::Failed;
    const std::uint64_t count = starts.size() - 1;

    DcmItem first;
    for (const DcmTagKey& tag : kFrameAttributes)
    {
        DcmElement* element = nullptr;
        if (dataset.findAndGetElement(tag, element, OFFalse).good() && element)
            first.insert(static_cast<DcmElement*>(element->clone()), OFTrue);
    }
    Uint16 samples = 1;
    first.findAndGetUint16(DCM_SamplesPerPixel, samples);
    // The decoder of one JPEG frame makes planes as Planar Configuration says; that of the whole
    // object as the decoded colour model asks, which the first frame that decodes tells.
    const bool jpegColour = IsJpeg(xfer) && samples > 1;
    if (jpegColour)
        first.putAndInsertUint16(DCM_PlanarConfiguration, 0);
    FrameSequence firstSequence;
    OFString model;
    std::uint64_t padded = 0;
    std::uint64_t firstDecoded = 0;
    for (; firstDecoded < count; ++firstDecoded)
    {
        if (firstDecoded > 0 && stopRequested && stopRequested())
            return OwnFragmentsResult::Stopped;
        unsigned framePadded = 0;
        std::string problem = DecodeFrame(frames, firstDecoded, &firstSequence, &first, model, framePadded);
        if (problem.empty() && jpegColour && samples == 3 && JpegMakesPlanes(first, model))
        {
            first.putAndInsertUint16(DCM_PlanarConfiguration, 1);
            problem = DecodeFrame(frames, firstDecoded, &firstSequence, &first, model, framePadded);
        }
        if (problem.empty())
        {
            padded = framePadded;
            break;
        }
        frameProblems.emplace(firstDecoded, std::move(problem));
    }
    if (firstDecoded == count)
        return OwnFragmentsResult::Failed;
    colourModel = model.c_str();

    VornDicomCommon::ParallelFailure thrown;
    std::atomic<bool> stopped{false};
    std::atomic<std::uint64_t> paddedApart{0};
    FileLines* const lines = FileLines::Current();
    ToolkitMessages* const messages = ToolkitMessages::Current();
    const long long last = static_cast<long long>(count);
    const long long next = static_cast<long long>(firstDecoded) + 1;
    // Always the full team: a smaller one would end the pool's prepared (named) workers. Those past
    // the decoders counted take no frames.
#pragma omp parallel num_threads(PixelThreadCount()) if (last - next > 1 && decoders > 1)
    {
        const long long team = std::min<long long>(omp_get_num_threads(), std::max(decoders, 1u));
        const long long me = omp_get_thread_num();
        const FileLines::Scope scope(lines);
        const ToolkitMessages::Lend lent(messages);
        std::unique_ptr<FrameSequence> sequence;
        std::unique_ptr<DcmItem> item;
        // A copy walks the list of the item copied with that list's own cursor. RLE needs neither.
        // Nothing may leave a critical region either.
        if (!frames.rle && me < team)
        {
#pragma omp critical(KastorinFrameItemCopy)
            thrown.Run([&] {
                sequence = std::make_unique<FrameSequence>();
                item = std::make_unique<DcmItem>(first);
            });
        }
        // Static chunks of 16, taken in turn by the threads that decode: the calling thread, the one
        // that asks the stop request, always has frames of its own to ask between (with dynamic ones
        // the others may take them all).
        const auto following = [&](long long frame) {
            return (frame - next) % 16 == 15 ? frame + 1 + 16 * (team - 1) : frame + 1;
        };
        for (long long frame = me < team ? next + 16 * me : last; frame < last; frame = following(frame))
        {
            if (thrown.Failed() || stopped)
                continue;
            // The request may not be safe to ask from other threads.
            if (omp_get_thread_num() == 0 && stopRequested && stopRequested())
            {
                stopped = true;
                continue;
            }
            thrown.Run([&] {
                OFString frameModel;
                unsigned framePadded = 0;
                std::string problem = DecodeFrame(frames, static_cast<std::uint64_t>(frame), sequence.get(), item.get(),
                                                  frameModel, framePadded);
                if (problem.empty())
                    paddedApart += framePadded;
                else
                {
#pragma omp critical(KastorinFrameProblem)
                    thrown.Run([&] { frameProblems.emplace(static_cast<std::uint64_t>(frame), std::move(problem)); });
                }
            });
        }
    }
    if (stopped)
        return OwnFragmentsResult::Stopped;
    thrown.Rethrow();
    if (RleNotes* notes = RleNotes::Current())
        notes->padded += padded + paddedApart;
    // The whole object's decoders write the Planar Configuration of colour pixels they settled on.
    Uint16 planarConfiguration = 0;
    if (samples > 1 && first.findAndGetUint16(DCM_PlanarConfiguration, planarConfiguration).good())
        dataset.putAndInsertUint16(DCM_PlanarConfiguration, planarConfiguration);
    return OwnFragmentsResult::Decoded;
}

} // namespace QevDatapackage
