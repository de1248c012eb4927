/*
 * Lets the DICOM toolkit turn a whole RLE object into native pixels through the reader's own frame
 * decoder. Once RegisterRleDecoder has put the codec in the toolkit's list, the toolkit calls
 * decode, which reads the image's shape from the item around the pixels, lists the fragments once
 * and decodes frame after frame into one buffer. That call hands back just a condition, so reasons
 * and pad counts travel beside it in the thread's innermost RleNotes. CleanupRleDecoder must come
 * after the last decode, since it deletes the codec.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/pixels/RleCodec.h"

#include "dicomdata/pixels/RleDecoder.h"

#include "dcmtk/dcmdata/dccodec.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmdata/dcswap.h"
#include "dcmtk/dcmdata/dcvrpobw.h"

#include <memory>
#include <new>
#include <vector>

namespace QevDatapackage
{

namespace
{

// Head of this thread's chain of living RleNotes, linked through m_outer.
thread_local RleNotes* t_notes = nullptr;

// The one value the decoder of a whole object fills holds at most this.
constexpr std::uint64_t kMostValueBytes = 0xFFFFFFFEu;

// Leaves the condition's words in the current notes as well. A reason already there stays, so the
// first failure is the one reported.
OFCondition Refused(const std::string& problem)
{
    if (RleNotes* notes = RleNotes::Current(); notes && notes->problem.empty())
        notes->problem = problem;
    return makeOFCondition(OFM_dcmdata, 0x0F01, OF_error, problem.c_str());
}

void NotePadded(unsigned padded)
{
    if (RleNotes* notes = RleNotes::Current(); notes && padded > 0)
        notes->padded += padded;
}

// Number of Frames as the toolkit's decoders take it: at least one, at most the fragments.
Sint32 FramesOf(DcmItem& item, DcmPixelSequence& sequence, bool& present)
{
    // The card counts the offset table too, hence one less. With 10 frames declared and 4 items
    // there are 3 fragments, so 3 frames; an absent number counts as 0 and becomes 1.
    Sint32 frames = 0;
    present = item.findAndGetSint32(DCM_NumberOfFrames, frames).good();
    const Sint32 fragments = static_cast<Sint32>(sequence.card()) - 1;
    return std::max<Sint32>(1, std::min(frames, fragments));
}

class RleCodecParameter : public DcmCodecParameter
{
public:
    DcmCodecParameter* clone() const override { return new RleCodecParameter(*this); }
    const char* className() const override { return "RleCodecParameter"; }
};

class RleToolkitCodec : public DcmCodec
{
public:
    OFCondition decode(const DcmRepresentationParameter*, DcmPixelSequence* pixSeq,
                       DcmPolymorphOBOW& uncompressedPixelData, const DcmCodecParameter*, const DcmStack& objStack,
                       OFBool&) const override
    {
        // The stack's top is the pixel data; below it the item that holds it.
        DcmStack stack(objStack);
        (void)stack.pop();
        DcmObject* holder = stack.pop();
        // The cast below holds only for a dataset or an item.
        if (!pixSeq || !holder || (holder->ident() != EVR_dataset && holder->ident() != EVR_item))
            return EC_InvalidTag;
        DcmItem& item = *static_cast<DcmItem*>(holder);
        RleImage image;
        if (!RleImage::Of(item, image))
            return EC_CannotChangeRepresentation;
        bool framesPresent = false;
        const Sint32 frames = FramesOf(item, *pixSeq, framesPresent);
        const std::uint64_t frameBytes = image.FrameBytes();
        const std::uint64_t total = frameBytes * std::uint64_t(frames);
        // A total within this limit still fits 32 bits once rounded up to even, which the casts to
        // Uint32 below rely on.
        if (total > kMostValueBytes)
            return EC_CannotChangeRepresentation;
        std::vector<RlePiece> pieces;
        if (!ListFragments(*pixSeq, pieces))
            return EC_CorruptedData;

        // The value is allocated in 16-bit words, so an odd total gets one zero byte more: 3
        // frames of 25 bytes make 75, stored as 76 bytes in 38 words.
        const Uint32 even = static_cast<Uint32>(total + (total & 1));
        Uint16* words = nullptr;
        OFCondition result = uncompressedPixelData.createUint16Array(even / 2, words);
        if (result.bad())
            return result;
        if (!words)
            return EC_MemoryExhausted;
        auto* bytes = reinterpret_cast<unsigned char*>(words);
        if (even != total)
            bytes[even - 1] = 0;
        // A frame starts at the fragment after the previous frame's last, which its decoding finds.
        const bool fragmentEach = pieces.size() <= std::size_t(frames);
        // Index of the next frame's first fragment, moved on by DecodeRleFrameAt. With 3 fragments
        // for 3 frames each frame gets exactly one; with 5 for 3, each reads on until it is full.
        std::size_t at = 0;
        for (Sint32 frame = 0; frame < frames; ++frame)
        {
            const RleFrameResult decoded = DecodeRleFrameAt(pieces.data(), pieces.size(), at, fragmentEach, image,
                                                            bytes + std::uint64_t(frame) * frameBytes);
            if (!decoded.problem.empty())
                return Refused(decoded.problem);
            NotePadded(decoded.padded);
        }
        // The frames were written as little-endian bytes, while the element holds words in the
        // machine's order; on a little-endian machine this changes nothing.
        result = swapIfNecessary(gLocalByteOrder, EBO_LittleEndian, words, even, sizeof(Uint16));
        // The count decoded may be lower than the one declared, so it is written back to match the
        // pixels. A single frame without the attribute gets none.
        if (result.good() && (framesPresent || frames > 1))
            result = item.putAndInsertString(DCM_NumberOfFrames, std::to_string(frames).c_str());
        return result;
    }

    // The reader decodes frames apart itself, from fragments it lists once (DecodeRleFrameAt,
    // DecodeFramesFromOwnFragments): this call would list them from the first for every frame.
    OFCondition decodeFrame(const DcmRepresentationParameter*, DcmPixelSequence*, const DcmCodecParameter*, DcmItem*,
                            Uint32, Uint32&, void*, Uint32, OFString&) const override
    {
        return makeOFCondition(OFM_dcmdata, 0x0F02, OF_error,
                               "RLE frames are decoded apart by the reader, not through this call");
    }

    OFCondition encode(const Uint16*, const Uint32, const DcmRepresentationParameter*, DcmPixelSequence*&,
                       const DcmCodecParameter*, DcmStack&, OFBool&) const override
    {
        return EC_IllegalCall;
    }

    OFCondition encode(const E_TransferSyntax, const DcmRepresentationParameter*, DcmPixelSequence*,
                       const DcmRepresentationParameter*, DcmPixelSequence*&, const DcmCodecParameter*, DcmStack&,
                       OFBool&) const override
    {
        return EC_IllegalCall;
    }

    OFBool canChangeCoding(const E_TransferSyntax oldRepType, const E_TransferSyntax newRepType) const override
    {
        return oldRepType == EXS_RLELossless && !DcmXfer(newRepType).isEncapsulated();
    }

    // RLE keeps the colour model it was given.
    OFCondition determineDecompressedColorModel(const DcmRepresentationParameter*, DcmPixelSequence*,
                                                const DcmCodecParameter*, DcmItem* dataset,
                                                OFString& decompressedColorModel) const override
    {
        if (!dataset)
            return EC_IllegalCall;
        return dataset->findAndGetOFString(DCM_PhotometricInterpretation, decompressedColorModel);
    }
};

// Plain pointers: the codec list may outlive any static that would own them.
RleToolkitCodec* g_decoder = nullptr;
RleCodecParameter* g_parameter = nullptr;

} // namespace

void RegisterRleDecoder()
{
    // A second call does nothing. After a failed one the pointer is still null, so another call
    // tries again.
    if (g_decoder)
        return;
    std::unique_ptr<RleCodecParameter> parameter(new (std::nothrow) RleCodecParameter());
    std::unique_ptr<RleToolkitCodec> decoder(new (std::nothrow) RleToolkitCodec());
    if (!parameter || !decoder || DcmCodecList::registerCodec(decoder.get(), nullptr, parameter.get()).bad())
        return;
    // The list holds bare pointers, so ownership is let go only once registration succeeded;
    // before that a failure frees both objects.
    g_parameter = parameter.release();
    g_decoder = decoder.release();
}

void CleanupRleDecoder()
{
    if (!g_decoder)
        return;
    (void)DcmCodecList::deregisterCodec(g_decoder);
    // Deleted only after leaving the list, which would otherwise point at freed objects. Nulling
    // the pointers lets RegisterRleDecoder run again.
    delete g_decoder;
    delete g_parameter;
    g_decoder = nullptr;
    g_parameter = nullptr;
}

RleNotes::RleNotes() : m_outer(t_notes)
{
    t_notes = this;
}

// Puts the outer notes back, so nested ones must end in reverse order, on the thread that made
// them.
RleNotes::~RleNotes()
{
    t_notes = m_outer;
}

RleNotes* RleNotes::Current()
{
    return t_notes;
}

} // namespace QevDatapackage
