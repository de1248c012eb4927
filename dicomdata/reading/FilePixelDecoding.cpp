#include "dcmtk/config/osconfig.h"

#include "dicomdata/reading/FilePixelDecoding.h"

#include "dicomdata/log/FileLines.h"
#include "dicomdata/log/ToolkitMessages.h"
#include "dicomdata/pixels/PixelDecoding.h"
#include "dicomdata/pixels/RleCodec.h"
#include "dicomdata/reading/FileHolds.h"
#include "dicomdata/reading/PixelsInFileBytes.h"

#include "dcmtk/dcmdata/dccodec.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <optional>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace QevDatapackage
{

namespace
{

// The threads a decoder starts for a frame end with it, and what they freed stays resident in
// their heaps, each of which keeps up to the 16 MB the reading threads' heaps grow by (a hundred
// megabytes once a dozen JPEG 2000 frames of 4096 x 4096 have decoded): it is given back to the
// system. A small frame leaves next to nothing there; trimming after each slice of a long series
// would cost more than it gives back.
void GiveBackWhatThreadsLeft(const PixelDecodingPlan& plan)
{
    constexpr std::uint64_t kHeapGrowth = 16 << 20;
#if defined(__GLIBC__)
    if (plan.threadsOfItsOwn && plan.workingBytes >= kHeapGrowth)
        malloc_trim(0);
#else
    static_cast<void>(plan);
#endif
}

// Encapsulated pixels, or native ones in another encoding, made native; `result` says how it went.
void DecodeToNative(DcmDataset& dataset, const FileSyntax& syntax, std::uint64_t mostSteps,
                    const StopRequest& stopRequested, QevDicomImage::SeparatePixels& pixels, FileHolds& holds,
                    const std::string& path, FilePixelsDecoded& result)
{
    const std::string declared = SampleFormat(dataset);
    const std::int64_t declaredFrames = DeclaredFrames(dataset);
    // No decoder is handed a size its types cannot hold: all frames in one value while they
    // fit, else a frame at a time into memory of our own.
    const std::uint64_t mostBytes = MostDecodedPixelBytes();
    const PixelDecodingPlan plan = PlanPixelDecoding(dataset, mostBytes, kMostValueBytes, mostSteps);
    const bool encapsulated = DcmXfer(dataset.getOriginalXfer()).isEncapsulated();
    std::string problem = plan.problem;
    result.refused = plan.moreThanAFileMayTake;
    if (result.refused)
        holds.Refused({PixelBudget::Refusal::Rule::FileShare, plan.size.totalBytes, 0, mostBytes});
    // The decoders' working memory is counted with the pixels until they end; they wait here while
    // others take the room.
    unsigned decoders = 0;
    if (problem.empty() && encapsulated)
    {
        // The compressed pixels the decoders read are there until they are decoded: counted from
        // now on where they were not yet (a file read whole), as a file read from disk counts them
        // before it reads them, and the decoded pixels are judged beside them. Without a decoder
        // nothing is decoded, and the image says so.
        if (!holds.Pixels() && DcmCodecList::canChangeCoding(dataset.getOriginalXfer(), EXS_LittleEndianExplicit) &&
            !holds.StoredPixels(EncapsulatedPixelBytes(dataset), false, problem))
            result.refused = true;
        else
        {
            decoders =
                holds.DecodedPixels(plan.size.totalBytes, plan.workingBytes, plan.decoders, stopRequested, problem);
            if (decoders == 0 && problem.empty())
            {
                result.stopped = true;
                return;
            }
            result.refused = decoders == 0;
        }
    }
    RleNotes rle;
    // The decoder of the whole object (the viewer's own for RLE, which says why it gave up).
    const auto decodeWhole = [&] {
        std::optional<OffsetTableAside> aside;
        if (plan.offsetTableAside)
            aside.emplace(dataset);
        const OFCondition status = dataset.chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
        if (status.good() && dataset.canWriteXfer(EXS_LittleEndianExplicit))
            return true;
        pixels.problem =
            rle.problem.empty() ? DecodingProblem(syntax.declaredUid, syntax.declared, dataset) : rle.problem;
        return false;
    };
    bool decoded = false;
    if (!problem.empty())
        pixels.problem = problem;
    else if (plan.framesApart)
    {
        // What the toolkit says of frames the decoder of the whole object decodes again is not kept.
        ToolkitMessages::Held apartMessages(plan.wholeAfterApart ? ToolkitMessages::Current() : nullptr);
        std::optional<PixelAttributes> declaredAttributes;
        if (plan.wholeAfterApart)
            declaredAttributes.emplace(dataset);
        const FramesApartResult apartResult = DecodeFramesApart(dataset, plan, stopRequested, pixels, decoders);
        if (apartResult == FramesApartResult::Stopped)
        {
            result.stopped = true;
            return;
        }
        decoded = apartResult == FramesApartResult::Decoded;
        if (apartResult == FramesApartResult::NoMemory)
            holds.Refused({PixelBudget::Refusal::Rule::NoMemory, plan.size.totalBytes});
        // An offset table may name fragments that do not start the frames; the decoder of the
        // whole object reads on from fragment to fragment, as if the table were empty, from the
        // attributes the file declares. The frames that did decode apart stay, counted beside
        // its decoding, and are kept when it fails too (or cannot be counted).
        const bool partly = decoded && pixels.frameProblems;
        std::string besideWhy;
        const PixelBudget::Hold beside =
            partly && plan.wholeAfterApart ? holds.DecodedBeside(plan.size.totalBytes, besideWhy) : PixelBudget::Hold();
        if (plan.wholeAfterApart && (beside || apartResult == FramesApartResult::Failed))
        {
            const PixelAttributes apartAttributes(dataset);
            const std::uint64_t apartPadded = std::exchange(rle.padded, 0);
            std::string apart = std::move(pixels.problem);
            apartMessages.Drop();
            declaredAttributes->PutBack(dataset);
            bool whole = false;
            {
                const OffsetTableAside aside(dataset);
                whole = decodeWhole();
            }
            if (whole)
            {
                pixels.bytes.reset();
                pixels.length = 0;
                pixels.frameProblems.reset();
                decoded = true;
            }
            else
            {
                apartAttributes.PutBack(dataset);
                rle.padded = apartPadded;
                if (partly || !apart.empty())
                    pixels.problem = std::move(apart);
            }
        }
        else if (apartResult == FramesApartResult::Failed && pixels.problem.empty())
            pixels.problem = DecodingProblem(syntax.declaredUid, syntax.declared, dataset);
    }
    else
        decoded = decodeWhole();
    GiveBackWhatThreadsLeft(plan);
    if (encapsulated && !decoded)
        holds.DropPixels();
    result.decoded = decoded;
    if (!decoded)
        return;
    const std::string decodedFormat = SampleFormat(dataset), streamFormat = Jpeg2000SampleFormat(dataset);
    const std::string& held = streamFormat.empty() ? decodedFormat : streamFormat;
    // Pixel Representation says how the samples read; a decoder only changes their width.
    if (held != declared)
        LOG_FILE_LINE(WARN, path, "the pixel data's code stream holds another sample than the header says",
                      ": the pixel data's code stream holds " + held + " a sample where the header says " + declared +
                          "; the samples are read as " + decodedFormat);
    // A decoder makes no more frames than there are fragments, and says nothing of it.
    if (DeclaredFrames(dataset) < declaredFrames)
        LOG_FILE_LINE(WARN, path, "Number of Frames declares more frames than its pixel data decodes to",
                      ": Number of Frames declares " + std::to_string(declaredFrames) +
                          " frames, its pixel data decodes to " + std::to_string(DeclaredFrames(dataset)));
    // Nor more than one when it says none: the other fragments are left without a word.
    else if (declaredFrames < 1 && plan.fragments > 1)
        LOG_FILE_LINE(WARN, path, "Number of Frames declares no frames where its pixel data holds several fragments",
                      ": Number of Frames declares " + std::to_string(declaredFrames) + " frames, its pixel data of " +
                          std::to_string(plan.fragments) + " fragments decodes to 1");
    if (rle.padded > 0)
        LOG_FILE_LINE(WARN, path, "RLE segments decode to one byte more than the image",
                      ": " + RlePaddedLine(rle.padded, dataset));
    if (pixels.frameProblems)
        LOG_FILE_LINE(WARN, path, "frames without pixels beside frames with pixels",
                      ": " + FramesWithoutPixelsLine(*pixels.frameProblems, DeclaredFrames(dataset)));
}

} // namespace

FilePixelsDecoded DecodeFilePixels(DcmDataset& dataset, const FileSyntax& syntax, std::uint64_t mostSteps,
                                   const StopRequest& stopRequested, QevDicomImage::SeparatePixels& pixels,
                                   FileHolds& holds, const std::string& path)
{
    FilePixelsDecoded result;
    if (HasStallingJpegFragment(dataset, dataset.getOriginalXfer()))
    {
        pixels.problem = StallingJpegProblem();
    }
    else if (double rleDeclared = 0.0, rleEncoded = 0.0;
             RleCannotHoldItsImages(dataset, dataset.getOriginalXfer(), rleDeclared, rleEncoded))
    {
        pixels.problem = RleCannotHoldProblem(rleDeclared, rleEncoded);
    }
    else if (syntax.read != EXS_LittleEndianExplicit && dataset.tagExists(DCM_PixelData))
    {
        DecodeToNative(dataset, syntax, mostSteps, stopRequested, pixels, holds, path, result);
        holds.DecodersEnded();
    }
    return result;
}

} // namespace QevDatapackage
