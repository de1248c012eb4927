/*
 * Turns the uncompressed pixel data of a dataset or sequence item into a JPEG 2000 pixel sequence
 * and brings the describing attributes into line with it. The Uint16 overload of encode() drives
 * the work and picks one of three ways: the raw bytes, the samples as DicomImage holds them, or a
 * rendered lossy image. All three hand a per-frame callback to CompressFrames, and each callback
 * ends in EncodeAndStore, which runs the OpenJPEG calls in their required order. Attributes
 * describing the samples change after the frames are compressed, and instance-level ones last,
 * because they need the achieved ratio.
 */
#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmjp2k/d2codece.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmdata/dcswap.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dcmtk/dcmimage/diregist.h" // colour images for DicomImage
#include "dcmtk/dcmimgle/dcmimage.h"
#include "dcmtk/dcmimgle/dipixel.h"
#include "dcmtk/dcmjp2k/d2cparam.h"
#include "dcmtk/dcmjp2k/d2opjlog.h"
#include "dcmtk/dcmjp2k/d2opjprm.h"
#include "dcmtk/dcmjp2k/d2rparam.h"
#include "dcmtk/dcmjp2k/d2util.h"
#include "dcmtk/dcmjp2k/d2wrstrm.h"

#include "d2encatt.h"
#include "d2opjptr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

namespace
{

// Built on first use and kept until the program ends, so encode() can hold a plain pointer to it
// next to parameters owned by the caller.
const D2RepresentationParameter& DefaultRepresentation()
{
    // Without a representation parameter the lossy syntax is written losslessly: nothing lost.
    static const D2RepresentationParameter lossless;
    return lossless;
}

bool IsMonochrome(const OFString& photometric)
{
    return photometric == "MONOCHROME1" || photometric == "MONOCHROME2";
}

// These are the colour models the cooked lossless path accepts. Anything else, such as PALETTE
// COLOR, has to go through the raw path, which codes the samples without interpreting them.
bool IsCookable(const OFString& photometric)
{
    return IsMonochrome(photometric) || photometric == "RGB" || photometric == "YBR_FULL";
}

// The result is empty when OpenJPEG cannot allocate the image, so callers test it before touching
// the components. Sample data is left for the caller to fill.
D2ImageHolder CreateImage(int components, Uint32 width, Uint32 height, int precision, bool isSigned)
{
    std::vector<opj_image_cmptparm_t> parameters(components);
    for (opj_image_cmptparm_t& parameter : parameters)
    {
        std::memset(&parameter, 0, sizeof parameter);
        // A step of 1 in both directions means no component is subsampled, so each has exactly
        // width * height samples, which is what the copy loops write.
        parameter.dx = parameter.dy = 1;
        parameter.w = width;
        parameter.h = height;
        parameter.prec = static_cast<OPJ_UINT32>(precision);
        parameter.sgnd = isSigned ? 1 : 0;
    }
    D2ImageHolder image(opj_image_create(static_cast<OPJ_UINT32>(components), parameters.data(), OPJ_CLRSPC_UNSPECIFIED));
    if (image)
    {
        // opj_image_create sets up the components but not the extent of the image on the reference
        // grid. The encoder takes the area to code from these four values, so they have to be set
        // here.
        image->x0 = image->y0 = 0;
        image->x1 = width;
        image->y1 = height;
    }
    return image;
}

// The colour space of raw and cooked lossless frames; anything but RGB is coded without the
// multi-component transform.
void ChooseColorSpace(opj_image_t& image, int samplesPerPixel, const OFString& photometric, OFString& options)
{
    if (samplesPerPixel == 3 && photometric == "RGB")
    {
        image.color_space = OPJ_CLRSPC_SRGB;
        return;
    }
    // The separating space is needed only after earlier text: empty options become "nomct", while
    // "a" becomes "a nomct". Two-sample and four-sample images and three-sample ones that are not
    // RGB also come through here, and keep the unspecified colour space unless a case below
    // matches.
    if (!options.empty())
        options += " ";
    options += "nomct";
    if (samplesPerPixel == 1 && IsMonochrome(photometric))
        image.color_space = OPJ_CLRSPC_GRAY;
    else if (samplesPerPixel == 3 && photometric == "YBR_FULL")
        image.color_space = OPJ_CLRSPC_SYCC;
}

// Encodes one frame and adds it to the pixel sequence.
OFCondition EncodeAndStore(opj_image_t* image, const OFString& options, const D2RepresentationParameter* rp,
                           const D2CodecParameter* cp, DcmPixelSequence* pixelSequence, DcmOffsetList& offsetList,
                           Uint64& compressedSize)
{
    D2OpenJpegParameters parameters;
    OFCondition result = parameters.parse(options);
    if (result.bad())
        return result;
    // DICOM stores the bare code stream in its fragments, hence the J2K codec and not the JP2 file
    // format with its boxes.
    D2CodecHolder codec(opj_create_compress(OPJ_CODEC_J2K));
    if (!codec)
        return EC_MemoryExhausted;
    // Attached before setupEncoder so that messages from the setup reach the log as well.
    D2OpenJpegLog::attach(codec.get());
    result = parameters.setupEncoder(codec.get(), image, rp->getCodeStreamComment());
    if (result.bad())
        return result;
    D2WriteStream output;
    opj_stream_t* stream = output.openStream();
    if (stream == nullptr)
        return EC_MemoryExhausted;
    // The three calls must run in this order, and the short-circuit stops at the first that fails.
    // Nothing has been added to the pixel sequence by then, so a failed frame leaves no partial
    // fragment behind.
    if (!opj_start_compress(codec.get(), image, stream) || !opj_encode(codec.get(), stream) ||
        !opj_end_compress(codec.get(), stream))
        return EC_D2CodecError;
    // The stream is closed before the length is read and the frame stored, so both work on
    // finished output. The size reported is that of the code stream, taken before storeFrame
    // divides it by the fragment size.
    output.closeStream();
    compressedSize = output.length();
    return output.storeFrame(pixelSequence, offsetList, cp->getFragmentSize());
}

// Compresses every frame into a new pixel sequence, which goes to the caller on success (with
// the offset table filled when asked) and is deleted on failure; `compressedTotal` sums the
// frames' compressed sizes.
OFCondition CompressFrames(Uint32 frames, const D2CodecParameter* cp, DcmPixelSequence*& handedOut,
                           Uint64& compressedTotal,
                           const std::function<OFCondition(Uint32 frame, DcmPixelSequence* pixelSequence,
                                                           DcmOffsetList& offsetList, Uint64& compressedSize)>& compress)
{
    handedOut = nullptr;
    compressedTotal = 0;
    std::unique_ptr<DcmPixelSequence> pixelSequence(new (std::nothrow) DcmPixelSequence(DcmTag(DCM_PixelData, EVR_OB)));
    auto* offsetTable = new (std::nothrow) DcmPixelItem(DcmTag(DCM_Item, EVR_OB));
    if (!pixelSequence || offsetTable == nullptr)
    {
        // The item is not yet owned by the sequence, so it has to be deleted by hand if either
        // allocation failed; deleting a null pointer does nothing. After the insert below, the
        // sequence owns it.
        delete offsetTable;
        return EC_MemoryExhausted;
    }
    // The offset table has to be the first item of an encapsulated pixel sequence, so it goes in
    // before any frame. If no table is asked for, the item simply stays empty.
    pixelSequence->insert(offsetTable);
    DcmOffsetList offsetList;
    OFCondition result = EC_Normal;
    // The loop ends at the first frame that fails, and the error is returned. The frames already
    // stored go away with the unique_ptr, and the caller's pointer stays null.
    for (Uint32 frame = 0; frame < frames && result.good(); ++frame)
    {
        Uint64 compressed = 0;
        result = compress(frame, pixelSequence.get(), offsetList, compressed);
        compressedTotal += compressed;
    }
    // The table can be filled only now, because a frame's offset depends on the stored sizes of
    // all frames before it.
    if (result.good() && cp->getCreateOffsetTable())
        result = offsetTable->createOffsetTable(offsetList);
    if (result.good())
        handedOut = pixelSequence.release();
    return result;
}

// Spreads one frame over the component arrays, widening each sample to 32 bits. With 3 components
// and 4 pixels per plane, component 1 of pixel 2 is read from index 1 * 4 + 2 = 6 by plane, and
// from 2 * 3 + 1 = 7 when interleaved.
template <typename T>
void CopyRows(const T* samples, Uint32 columns, Uint32 rows, int components, bool byPlane, opj_image_t& image)
{
    const std::size_t plane = std::size_t(columns) * rows;
    for (int k = 0; k < components; ++k)
    {
        OPJ_INT32* out = image.comps[k].data;
        if (byPlane)
            for (std::size_t i = 0; i < plane; ++i)
                out[i] = samples[k * plane + i];
        else
            for (std::size_t i = 0; i < plane; ++i)
                out[i] = samples[i * components + k];
    }
}

// The image the lossy encoder renders: colour turned grey when asked, overlays kept out of the
// samples.
OFCondition OpenRenderedImage(DcmItem* dataset, const D2CodecParameter* cp, std::unique_ptr<DicomImage>& image,
                              bool& sourceMonochrome)
{
    // YCbCr data stays YCbCr here; compressRenderedFrame relies on this when it marks such frames
    // as SYCC and switches the multi-component transform off.
    unsigned long flags = CIF_KeepYCbCrColorModel;
    if (cp->getAcceptWrongPaletteTags())
        flags |= CIF_WrongPaletteAttributeTags;
    if (cp->getAcrNemaCompatibility())
        flags |= CIF_AcrNemaCompatibility;
    image.reset(new (std::nothrow) DicomImage(dataset, EXS_LittleEndianExplicit, flags));
    if (!image)
        return EC_MemoryExhausted;
    if (image->getStatus() != EIS_Normal)
        return EC_IllegalCall;
    // Recorded before a possible conversion, because it describes the source. An RGB image turned
    // grey ends with sourceMonochrome false but rendering.monochrome true.
    sourceMonochrome = image->isMonochrome() != 0;
    if (!sourceMonochrome && cp->getConvertToMonochrome())
    {
        // The weights for red, green and blue add up to 1, so white keeps its full brightness and
        // the value range does not grow.
        std::unique_ptr<DicomImage> monochrome(image->createMonochromeImage(0.299, 0.587, 0.114));
        if (!monochrome)
            return EC_MemoryExhausted;
        if (monochrome->getStatus() != EIS_Normal)
            return EC_IllegalCall;
        image = std::move(monochrome);
    }
    // This has to follow the grey conversion, since it works on the image that will be rendered.
    // Overlays are hidden afterwards because getOutputData would otherwise draw visible ones into
    // the samples.
    const OFCondition result = D2AdjustOverlays(dataset, *image);
    if (result.good())
        image->hideAllOverlays();
    return result;
}

// Mode 1 can lower the depth but not raise it, mode 2 forces the given depth, and any other mode
// keeps the image's own. For depth 12 and a parameter of 8, modes 1 and 2 both give 8; for depth 8
// and a parameter of 12, mode 1 gives 8 and mode 2 gives 12.
OFCondition ChooseBitDepth(const D2CodecParameter* cp, D2LossyRendering& rendering)
{
    rendering.bits = rendering.depth;
    if (cp->getBitDepthMode() == 1)
        rendering.bits = std::min(rendering.depth, cp->getBitDepth());
    else if (cp->getBitDepthMode() == 2)
        rendering.bits = cp->getBitDepth();
    else if (rendering.depth > 16)
        return EC_CannotChangeRepresentation;
    // The upper bound matters later: compressRenderedFrame reads the output as 8-bit or 16-bit
    // samples, and deeper output would arrive in wider words.
    if (rendering.bits < 1 || rendering.bits > 16)
        return EC_IllegalCall;
    return EC_Normal;
}

// Sets the VOI window the parameter names; type 0 sets none.
OFCondition ApplyWindow(DicomImage& image, const D2CodecParameter* cp, int windowType)
{
    const Uint32 n = cp->getWindowParameter();
    // Starts as success so that type 0 passes. The DicomImage setters return 0 on failure, which
    // becomes EC_IllegalCall at the end.
    int done = 1;
    switch (windowType)
    {
    case 0:
        break;
    case 1:
        // The parameter counts windows from 1 and DicomImage from 0. Testing n >= 1 first also
        // keeps the unsigned n - 1 from wrapping around at 0.
        done = n >= 1 && n <= image.getWindowCount() && image.setWindow(n - 1);
        break;
    case 2:
        done = n >= 1 && n <= image.getVoiLutCount() && image.setVoiLut(n - 1);
        break;
    case 3:
        // Index 0 takes the window from the full range of values, whereas type 6 passes 1 and
        // leaves the extreme values out, which helps when a background or padding value lies far
        // from the rest.
        done = image.setMinMaxWindow(0);
        break;
    case 4:
        // The parameter is a percentage and the call expects a fraction, so 5 becomes 0.05.
        done = image.setHistogramWindow(n / 100.0);
        break;
    case 5:
        done = image.setWindow(cp->getWindowCenter(), cp->getWindowWidth());
        break;
    case 6:
        done = image.setMinMaxWindow(1);
        break;
    case 7:
        done = image.setRoiWindow(cp->getRoiLeft(), cp->getRoiTop(), cp->getRoiWidth(), cp->getRoiHeight());
        break;
    default:
        return EC_IllegalCall;
    }
    return done ? EC_Normal : EC_IllegalCall;
}

// Only these SOP classes say what their stored values mean, and that decides the rescale.
void ApplySopClassRescale(DcmItem* dataset, D2LossyRendering& rendering)
{
    OFString sopClass;
    // A missing SOP Class UID is not an error: the empty string matches none of the classes, and
    // the rescale setting from the codec parameter stands.
    if (dataset->findAndGetOFString(DCM_SOPClassUID, sopClass).bad())
        sopClass.clear();
    if (sopClass == UID_XRayAngiographicImageStorage || sopClass == UID_XRayRadiofluoroscopicImageStorage ||
        sopClass == UID_RETIRED_XRayAngiographicBiPlaneImageStorage)
    {
        rendering.useModalityRescale = false;
        rendering.isXA = true;
    }
    else if (sopClass == UID_CTImageStorage)
    {
        rendering.useModalityRescale = true;
        rendering.isCT = true;
    }
}

// Without a window the stored values are kept, scaled into the written bits (from the range of
// the values used, or of those possible), with the rescale or window shift that leads back.
OFCondition ChooseStoredValueScaling(DcmItem* dataset, DicomImage& image, const D2CodecParameter* cp,
                                     D2LossyRendering& rendering)
{
    // Both settings are needed to get at the values themselves: an active VOI transformation or an
    // inverting presentation shape would change them before they are scaled.
    image.setNoVoiTransformation();
    image.setPresentationLutShape(ESP_Identity);
    // With conversion to Secondary Capture the object loses its original SOP class, so that class
    // must not decide how the values are expressed.
    if (!cp->getConvertToSC())
        ApplySopClassRescale(dataset, rendering);
    double possibleMin = 0.0;
    double possibleMax = 0.0;
    double usedMin = 0.0;
    double usedMax = 0.0;
    // The possible range must be wider than zero because it is a divisor further down. The used
    // range may be a single value, as in a constant image, since the window width below starts at
    // 4.
    if (!image.getMinMaxValues(possibleMin, possibleMax, 1) || !(possibleMin < possibleMax) ||
        !image.getMinMaxValues(usedMin, usedMax, 0) || !(usedMin <= usedMax))
        return EC_IllegalCall;
    double width = 0.0;
    double center = 0.0;
    if (cp->getUsePixelValues())
    {
        // Finds the smallest power of two, at least 4, that holds all used values, with widthBits
        // as its exponent. Used values from 0 to 1000 need 1001 steps, so the width ends at 1024
        // and widthBits at 10.
        width = 4.0;
        int widthBits = 2;
        while (width < usedMax - usedMin + 1.0)
        {
            width *= 2.0;
            ++widthBits;
        }
        // Values that fit into fewer bits are written with fewer, unless mode 2 forces the depth.
        // Going from 12 bits to 10 sets sizeFactor to 10 / 12, so the ratio in lossyCookedEncode
        // counts 10 bits a sample, not 12. The factor has to be taken before bits is overwritten.
        if (cp->getBitDepthMode() != 2 && widthBits < rendering.bits)
        {
            rendering.sizeFactor = double(widthBits) / double(rendering.bits);
            rendering.bits = widthBits;
        }
        const double lower = usedMin >= 0.0 ? std::floor(usedMin) : std::ceil(usedMin - 1023.0);
        // The window starts at lower if it then still reaches past the largest used value, and
        // otherwise right at the smallest used value, where the width found above is sure to cover
        // the range. For 100 to 1000 the width is 1024 and lower is 100, so the centre is 612.
        center = lower + width > usedMax ? lower + width / 2.0 : usedMin + width / 2.0;
        if (!image.setWindow(center, width))
            return EC_IllegalCall;
    }
    // Computed after bits may have been reduced, since it is the largest value that can be
    // written: 1023 for 10 bits.
    const double top = std::pow(2.0, rendering.bits) - 1.0;
    if (rendering.useModalityRescale)
    {
        if (cp->getUsePixelValues())
        {
            // A window of width w spans w - 1 steps from its lowest to its highest value, and the
            // intercept is the lowest value. Used values 0 to 1000 give centre 512 and intercept
            // 0; the slope is 1023 / 1023 = 1 at 10 bits, or 1023 / 255, about 4.01, at 8 bits.
            rendering.slope = (width - 1.0) / top;
            rendering.intercept = center - width / 2.0;
        }
        else
        {
            // Written 0 stands for the smallest possible value and top for the largest. With
            // possible values from -1024 to 3071 and 12 bits, the slope is 4095 / 4095 = 1 and the
            // intercept is -1024.
            rendering.slope = (possibleMax - possibleMin) / top;
            rendering.intercept = possibleMin;
        }
    }
    else if (cp->getUsePixelValues())
    {
        // Without a rescale the mapping is kept in the opposite direction: add the offset, then
        // multiply by the factor. For centre 612 and width 1024 the offset is 512 - 612 = -100, so
        // value 100 is written as 0.
        rendering.voiOffset = width / 2.0 - center;
        rendering.voiFactor = top / (width - 1.0);
    }
    else
    {
        rendering.voiOffset = -possibleMin;
        rendering.voiFactor = top / (possibleMax - possibleMin);
    }
    return EC_Normal;
}

// Fills in the rendering in dependent steps: the bit depth comes first because the stored-value
// scaling may lower it and computes its factors from it. Colour images stop after the depth, as
// windows apply to monochrome images here.
OFCondition ChooseRendering(DcmItem* dataset, DicomImage& image, const D2CodecParameter* cp,
                            D2LossyRendering& rendering)
{
    rendering.depth = image.getDepth();
    OFCondition result = ChooseBitDepth(cp, rendering);
    if (result.bad())
        return result;
    rendering.useModalityRescale = cp->getUseModalityRescale();
    // The window parameter is meant for the main image. An image inside a sequence item gets type
    // 0 and so keeps its scaled stored values.
    rendering.windowType = dataset->ident() == EVR_dataset ? cp->getWindowType() : 0;
    rendering.monochrome = image.isMonochrome() != 0;
    if (!rendering.monochrome)
        return EC_Normal;
    result = ApplyWindow(image, cp, rendering.windowType);
    if (result.good() && rendering.windowType == 0)
        result = ChooseStoredValueScaling(dataset, image, cp, rendering);
    return result;
}

} // namespace

// The codec runs in one direction, from uncompressed to JPEG 2000. This method and the next three
// start from an already encapsulated pixel sequence, so they refuse and leave their output
// arguments untouched.
OFCondition D2JPEG2000EncoderBase::decode(const DcmRepresentationParameter*, DcmPixelSequence*, DcmPolymorphOBOW&,
                                          const DcmCodecParameter*, const DcmStack&, OFBool&) const
{
    return EC_IllegalCall;
}

OFCondition D2JPEG2000EncoderBase::decodeFrame(const DcmRepresentationParameter*, DcmPixelSequence*,
                                               const DcmCodecParameter*, DcmItem*, Uint32, Uint32&, void*, Uint32,
                                               OFString&) const
{
    return EC_IllegalCall;
}

// Direct recoding from another compressed syntax is refused here, in agreement with
// canChangeCoding; such data has to be decompressed first and then passed to the overload that
// takes Uint16 data.
OFCondition D2JPEG2000EncoderBase::encode(const E_TransferSyntax, const DcmRepresentationParameter*,
                                          DcmPixelSequence*, const DcmRepresentationParameter*, DcmPixelSequence*&,
                                          const DcmCodecParameter*, DcmStack&, OFBool&) const
{
    return EC_IllegalCall;
}

OFCondition D2JPEG2000EncoderBase::determineDecompressedColorModel(const DcmRepresentationParameter*,
                                                                   DcmPixelSequence*, const DcmCodecParameter*,
                                                                   DcmItem*, OFString&) const
{
    return EC_IllegalCall;
}

// The source may be any syntax that is not encapsulated, but the target must be exactly the one
// the derived class supports.
OFBool D2JPEG2000EncoderBase::canChangeCoding(const E_TransferSyntax oldRepType,
                                              const E_TransferSyntax newRepType) const
{
    return DcmXfer(oldRepType).isNotEncapsulated() && newRepType == supportedTransferSyntax();
}

// The general codec options come first and the rate options are appended to them, so the text must
// be cleared once at the start and not in between. Callers may add "nomct" afterwards, before
// EncodeAndStore parses the result.
void D2JPEG2000EncoderBase::optionText(const D2CodecParameter* cp, const D2RepresentationParameter* rp,
                                       OFString& text) const
{
    text.clear();
    cp->getCodecParamString(text);
    rp->appendRateOptions(supportedTransferSyntax() == EXS_JPEG2000LosslessOnly, text);
}

// Picks the encoding path and then updates the attributes that concern the whole instance. Both
// parameters arrive as base class pointers: a codec parameter of another type is an error, while a
// missing or foreign representation parameter is replaced by the lossless default.
OFCondition D2JPEG2000EncoderBase::encode(const Uint16* pixelData, const Uint32 length,
                                          const DcmRepresentationParameter* toRepParam, DcmPixelSequence*& pixSeq,
                                          const DcmCodecParameter* cp, DcmStack& objStack, OFBool&) const
{
    const auto* parameter = dynamic_cast<const D2CodecParameter*>(cp);
    if (parameter == nullptr)
        return EC_IllegalCall;
    const auto* representation = dynamic_cast<const D2RepresentationParameter*>(toRepParam);
    if (representation == nullptr)
        representation = &DefaultRepresentation();

    // Works on a copy so that the caller's stack stays as it was. The top entry is the pixel data
    // element itself, and the one below it is the dataset or item that holds it.
    DcmStack stack(objStack);
    (void)stack.pop();
    DcmObject* holder = stack.pop();
    if (holder == nullptr || (holder->ident() != EVR_dataset && holder->ident() != EVR_item))
        return EC_InvalidTag;
    DcmItem* item = static_cast<DcmItem*>(holder);

    // The second condition covers the syntax that allows both kinds of coding: there the
    // representation parameter decides.
    const bool lossless =
        supportedTransferSyntax() == EXS_JPEG2000LosslessOnly || representation->useLosslessProcess();
    double ratio = 0.0;
    OFCondition result;
    if (lossless)
        result = parameter->getPreferCookedEncoding()
                     ? losslessCookedEncode(pixelData, length, item, representation, pixSeq, parameter, ratio,
                                            MayHandOver)
                     : losslessRawEncode(pixelData, length, item, representation, pixSeq, parameter, ratio,
                                         MayHandOver);
    else
        result = lossyCookedEncode(item, representation, pixSeq, parameter, ratio);

    // The instance UID, image type and derivation belong to the main dataset. For pixel data in a
    // sequence item, such as an icon, only the attributes handled by the encoding methods change.
    if (result.good() && item->ident() == EVR_dataset)
    {
        if (lossless)
        {
            // Lossless coding keeps the pixel values, so the instance keeps its UID unless a new
            // one is always wanted or the object becomes a Secondary Capture.
            if (parameter->getConvertToSC() || parameter->getUIDCreation() == D2UC_always)
                result = DcmCodec::newInstance(item, "DCM", "121320", "Uncompressed predecessor");
        }
        else
        {
            // Lossy coding changes the pixels, so a new UID is the normal case. It is skipped only
            // when the setting is "never" and no conversion to Secondary Capture is due, since a
            // changed SOP class needs a new instance.
            if (!(parameter->getUIDCreation() == D2UC_never && !parameter->getConvertToSC()))
                result = DcmCodec::newInstance(item, "DCM", "121320", "Uncompressed predecessor");
            if (result.good())
                result = DcmCodec::updateImageType(item);
            if (result.good())
                result = updateDerivationDescription(item, representation, ratio);
            if (result.good())
                result = updateLossyCompressionRatio(item, ratio);
        }
        if (result.good() && parameter->getConvertToSC())
            result = DcmCodec::convertToSecondaryCapture(item);
    }
    return result;
}

// Codes the allocated cells as they are, without interpreting Bits Stored or the sign. If the cell
// size is neither 8 nor 16 bits it can pass the work on to losslessCookedEncode, but once at most:
// the handOver argument tells whether that has already happened.
OFCondition D2JPEG2000EncoderBase::losslessRawEncode(const Uint16* pixelData, Uint32 length, DcmItem* dataset,
                                                     const D2RepresentationParameter* rp, DcmPixelSequence*& pixSeq,
                                                     const D2CodecParameter* cp, double& compressionRatio,
                                                     HandOver handOver) const
{
    compressionRatio = 0.0;
    Uint16 bitsAllocated = 0;
    Uint16 bitsStored = 0;
    Uint16 samplesPerPixel = 0;
    Uint16 columns = 0;
    Uint16 rows = 0;
    Sint32 frames = 1;
    Uint16 planarConfiguration = 0;
    OFString photometric;
    OFCondition result = dataset->findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    if (result.good())
        result = dataset->findAndGetUint16(DCM_BitsStored, bitsStored);
    if (result.good())
        result = dataset->findAndGetUint16(DCM_SamplesPerPixel, samplesPerPixel);
    if (result.good())
        result = dataset->findAndGetUint16(DCM_Columns, columns);
    if (result.good())
        result = dataset->findAndGetUint16(DCM_Rows, rows);
    if (result.good())
        result = dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    if (result.bad())
        return result;
    // A missing, unreadable or non-positive frame count is taken as a single frame.
    if (dataset->findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
        frames = 1;
    // Planar Configuration has a meaning, and is required, only with several samples per pixel.
    // For a single sample its absence is fine and the value stays 0.
    if (samplesPerPixel >= 2)
    {
        result = dataset->findAndGetUint16(DCM_PlanarConfiguration, planarConfiguration);
        if (result.bad())
            return result;
    }

    Uint16 bytesPerSample = 0;
    if (bitsAllocated == 8)
        bytesPerSample = 1;
    else if (bitsAllocated == 16)
        bytesPerSample = 2;
    else if (IsCookable(photometric) && handOver == MayHandOver)
        return losslessCookedEncode(pixelData, length, dataset, rp, pixSeq, cp, compressionRatio, HandedOver);
    else
    {
        DCMJP2K_ERROR("JPEG 2000 lossless coding of " << photometric << " with " << bitsAllocated
                                                      << " bits allocated is not possible");
        return EC_CannotChangeRepresentation;
    }

    // The cast comes first so that the product is formed in 64 bits. A 512 x 512 RGB frame with 8
    // bits takes 786432 bytes, so two frames need a length of at least 1572864. Extra bytes at the
    // end, such as a pad byte, are accepted.
    const Uint64 frameSize = Uint64(columns) * rows * samplesPerPixel * bytesPerSample;
    if (frameSize == 0 || pixelData == nullptr || Uint64(length) < frameSize * Uint64(frames))
        return EC_CannotChangeRepresentation;

    // Bytes in memory are in file order: on a big-endian machine the words hold them swapped.
    const Uint8* bytes = reinterpret_cast<const Uint8*>(pixelData);
    std::unique_ptr<Uint8[]> swapped;
    // Sixteen-bit samples need no swap, because the words already hold their values in the
    // machine's own order. The swap is done in a copy, since the caller's array is const.
    if (bytesPerSample == 1 && gLocalByteOrder == EBO_BigEndian)
    {
        swapped.reset(new (std::nothrow) Uint8[length]);
        if (!swapped)
            return EC_MemoryExhausted;
        std::memcpy(swapped.get(), pixelData, length);
        result = swapIfNecessary(EBO_LittleEndian, gLocalByteOrder, swapped.get(), length, sizeof(Uint16));
        if (result.bad())
            return result;
        bytes = swapped.get();
    }

    Uint64 compressedTotal = 0;
    result = CompressFrames(static_cast<Uint32>(frames), cp, pixSeq, compressedTotal,
                            [&](Uint32 frame, DcmPixelSequence* pixelSequence, DcmOffsetList& offsetList,
                                Uint64& compressed) {
                                return compressRawFrame(bytes + Uint64(frame) * frameSize, bitsAllocated, columns,
                                                        rows, samplesPerPixel, planarConfiguration, photometric,
                                                        pixelSequence, offsetList, compressed, cp, rp);
                            });
    // Based on Bits Stored, not on the allocated cell, so unused bits do not inflate the ratio. A
    // 512 x 512 frame with 12 stored bits counts as 393216 bytes; compressed to 32768 bytes, it
    // gives a ratio of 12.
    if (result.good() && compressedTotal > 0)
        compressionRatio = double(columns) * rows * samplesPerPixel * bitsStored * frames / 8.0 / double(compressedTotal);
    // YBR_RCT names the reversible colour transform that the lossless coder applies to RGB.
    // Without the transform the components are still plain RGB. Other colour models were coded
    // with "nomct" and keep their name.
    if (result.good() && photometric == "RGB")
        result = dataset->putAndInsertString(DCM_PhotometricInterpretation, cp->getUseMCT() ? "YBR_RCT" : "RGB");
    return result;
}

OFCondition D2JPEG2000EncoderBase::compressRawFrame(const Uint8* framePointer, Uint16 bitsAllocated, Uint16 columns,
                                                    Uint16 rows, Uint16 samplesPerPixel, Uint16 planarConfiguration,
                                                    const OFString& photometric, DcmPixelSequence* pixelSequence,
                                                    DcmOffsetList& offsetList, Uint64& compressedSize,
                                                    const D2CodecParameter* cp,
                                                    const D2RepresentationParameter* rp) const
{
    compressedSize = 0;
    if (samplesPerPixel < 1 || samplesPerPixel > 4)
        return EC_IllegalCall;
    // The precision is the full allocated width and the components are unsigned, so every bit of
    // the cell is coded, including those above Bits Stored. A signed sample is carried as its bit
    // pattern.
    D2ImageHolder image = CreateImage(samplesPerPixel, columns, rows, bitsAllocated, false);
    if (!image)
        return EC_MemoryExhausted;
    OFString options;
    optionText(cp, rp, options);
    ChooseColorSpace(*image, samplesPerPixel, photometric, options);

    const bool byPlane = planarConfiguration == 1;
    if (bitsAllocated > 8)
    {
        // Samples of a frame may start at any byte of the caller's array.
        const std::size_t count = std::size_t(columns) * rows * samplesPerPixel;
        std::vector<Uint16> words(count);
        std::memcpy(words.data(), framePointer, count * 2);
        CopyRows(words.data(), columns, rows, samplesPerPixel, byPlane, *image);
    }
    else
        CopyRows(framePointer, columns, rows, samplesPerPixel, byPlane, *image);
    return EncodeAndStore(image.get(), options, rp, cp, pixelSequence, offsetList, compressedSize);
}

// Codes the samples as DicomImage extracts them, which also handles cell sizes the raw path
// cannot. The extracted samples fill their cells differently from the source, so the bit
// attributes are rewritten afterwards.
OFCondition D2JPEG2000EncoderBase::losslessCookedEncode(const Uint16* pixelData, Uint32 length, DcmItem* dataset,
                                                        const D2RepresentationParameter* rp,
                                                        DcmPixelSequence*& pixSeq, const D2CodecParameter* cp,
                                                        double& compressionRatio, HandOver handOver) const
{
    compressionRatio = 0.0;
    OFString photometric;
    OFCondition result = dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    if (result.bad())
        return result;
    Uint16 pixelRepresentation = 0;
    if (dataset->findAndGetUint16(DCM_PixelRepresentation, pixelRepresentation).bad())
        pixelRepresentation = 0;
    const bool colour = photometric == "RGB" || photometric == "YBR_FULL";
    // Signed colour samples and other colour models go to the raw path, unless the call already
    // came from there. A PALETTE COLOR image with 8 bits is thus coded raw, while one with 12 bits
    // allocated fails in both paths and returns an error.
    if (!IsCookable(photometric) || (colour && pixelRepresentation != 0))
    {
        if (handOver == MayHandOver)
            return losslessRawEncode(pixelData, length, dataset, rp, pixSeq, cp, compressionRatio, HandedOver);
        DCMJP2K_ERROR("JPEG 2000 lossless coding of " << photometric << " with pixel representation "
                                                      << pixelRepresentation << " is not possible");
        return EC_CannotChangeRepresentation;
    }

    // The flags keep the samples equal to the stored values: no rescale to modality units, no
    // conversion of YCbCr to RGB, and a representation chosen from the possible range, not from
    // the values that happen to occur.
    std::unique_ptr<DicomImage> image(new (std::nothrow) DicomImage(
        dataset, EXS_LittleEndianExplicit,
        CIF_UseAbsolutePixelRange | CIF_IgnoreModalityTransformation | CIF_KeepYCbCrColorModel));
    if (!image)
        return EC_MemoryExhausted;
    if (image->getStatus() != EIS_Normal)
        return EC_IllegalCall;
    result = D2AdjustOverlays(dataset, *image);
    if (result.bad())
        return result;
    const int depth = image->getDepth();
    // Bits Allocated is written as 8 or 16 below, so deeper samples could not be described, and
    // cutting them down would not be lossless.
    if (depth > 16)
        return EC_D2BitDepthTooLargeForLossless;

    Uint64 compressedTotal = 0;
    const unsigned long frames = image->getFrameCount();
    result = CompressFrames(static_cast<Uint32>(frames), cp, pixSeq, compressedTotal,
                            [&](Uint32 frame, DcmPixelSequence* pixelSequence, DcmOffsetList& offsetList,
                                Uint64& compressed) {
                                return compressCookedFrame(pixelSequence, image.get(), photometric, offsetList,
                                                           compressed, cp, rp, frame);
                            });
    Uint16 samplesPerPixel = 1;
    if (dataset->findAndGetUint16(DCM_SamplesPerPixel, samplesPerPixel).bad())
        samplesPerPixel = 1;
    if (result.good() && compressedTotal > 0)
        compressionRatio = double(image->getWidth()) * image->getHeight() * samplesPerPixel * frames * depth / 8.0 /
                           double(compressedTotal);

    // Done after all frames were compressed, so an encoding failure leaves these attributes alone.
    // A depth of 12 is written as 16 allocated, 12 stored and high bit 11; a depth of 8 as 8, 8
    // and 7.
    if (result.good())
        result = dataset->putAndInsertUint16(DCM_BitsAllocated, depth < 9 ? 8 : 16);
    if (result.good())
        result = dataset->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(depth));
    if (result.good())
        result = dataset->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(depth - 1));
    if (result.good() && photometric == "RGB" && cp->getUseMCT())
        result = dataset->putAndInsertString(DCM_PhotometricInterpretation, "YBR_RCT");
    return result;
}

OFCondition D2JPEG2000EncoderBase::compressCookedFrame(DcmPixelSequence* pixelSequence, DicomImage* image,
                                                       const OFString& photometric, DcmOffsetList& offsetList,
                                                       Uint64& compressedSize, const D2CodecParameter* cp,
                                                       const D2RepresentationParameter* rp, Uint32 frame) const
{
    compressedSize = 0;
    if (image == nullptr)
        return EC_IllegalCall;
    const DiPixel* pixels = image->getInterData();
    if (pixels == nullptr)
        return EC_IllegalCall;
    // The type DicomImage chose for its samples decides both the sign of the components and the
    // pointer type used for reading below. The 32-bit types are turned away here, which is why the
    // default case of the switch can stand for Sint16.
    const EP_Representation representation = pixels->getRepresentation();
    const bool isSigned = representation == EPR_Sint8 || representation == EPR_Sint16;
    if (representation != EPR_Uint8 && representation != EPR_Uint16 && !isSigned)
        return EC_CannotChangeRepresentation;
    const int planes = pixels->getPlanes();
    const Uint32 columns = static_cast<Uint32>(image->getWidth());
    const Uint32 rows = static_cast<Uint32>(image->getHeight());
    const std::size_t planeSize = std::size_t(columns) * rows;

    // Signed samples go into signed components: unsigned ones would clip the negative values.
    D2ImageHolder engineImage = CreateImage(planes, columns, rows, image->getDepth(), isSigned);
    if (!engineImage)
        return EC_MemoryExhausted;
    OFString options;
    optionText(cp, rp, options);
    ChooseColorSpace(*engineImage, planes, photometric, options);

    // Monochrome data is one array of all frames; colour data an array of three plane arrays.
    const void* data = pixels->getData();
    for (int k = 0; k < planes; ++k)
    {
        const void* plane = planes == 1 ? data : static_cast<const void* const*>(data)[k];
        OPJ_INT32* out = engineImage->comps[k].data;
        // The intermediate data holds all frames one after another, so frame 2 of a 512 x 512
        // image starts at sample 524288 of its plane, counting frames from 0.
        const std::size_t first = std::size_t(frame) * planeSize;
        switch (representation)
        {
        case EPR_Uint8:
            for (std::size_t i = 0; i < planeSize; ++i)
                out[i] = static_cast<const Uint8*>(plane)[first + i];
            break;
        case EPR_Sint8:
            for (std::size_t i = 0; i < planeSize; ++i)
                out[i] = static_cast<const Sint8*>(plane)[first + i];
            break;
        case EPR_Uint16:
            for (std::size_t i = 0; i < planeSize; ++i)
                out[i] = static_cast<const Uint16*>(plane)[first + i];
            break;
        default:
            for (std::size_t i = 0; i < planeSize; ++i)
                out[i] = static_cast<const Sint16*>(plane)[first + i];
            break;
        }
    }
    return EncodeAndStore(engineImage.get(), options, rp, cp, pixelSequence, offsetList, compressedSize);
}

// Renders the image with the chosen window and depth and compresses the result. The dataset
// therefore needs more than new bit attributes, and D2RewriteRenderedAttributes receives the whole
// rendering to bring it into line.
OFCondition D2JPEG2000EncoderBase::lossyCookedEncode(DcmItem* dataset, const D2RepresentationParameter* rp,
                                                     DcmPixelSequence*& pixSeq, const D2CodecParameter* cp,
                                                     double& compressionRatio) const
{
    compressionRatio = 0.0;
    OFString photometric;
    // The colour model is required, except in ACR-NEMA compatibility mode, where the string may
    // stay empty. An empty name counts as neither YBR model, so a colour image is then marked as
    // sRGB.
    if (dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric).bad() &&
        !cp->getAcrNemaCompatibility())
        return EC_TagNotFound;

    std::unique_ptr<DicomImage> image;
    D2LossyRendering rendering;
    OFCondition result = OpenRenderedImage(dataset, cp, image, rendering.sourceMonochrome);
    if (result.good())
        result = ChooseRendering(dataset, *image, cp, rendering);
    if (result.bad())
        return result;

    Uint64 compressedTotal = 0;
    const unsigned long frames = image->getFrameCount();
    result = CompressFrames(
        static_cast<Uint32>(frames), cp, pixSeq, compressedTotal,
        [&](Uint32 frame, DcmPixelSequence* pixelSequence, DcmOffsetList& offsetList, Uint64& compressed) {
            return compressRenderedFrame(pixelSequence, image.get(), photometric, offsetList, compressed, cp, rp, frame,
                                         rendering.bits);
        });
    // The uncompressed size uses the image's own depth times sizeFactor, not the depth written.
    // Lowering the depth through the bit depth mode therefore counts as part of the reduction,
    // while dropping bits that the used values did not need does not.
    if (result.good() && compressedTotal > 0)
        compressionRatio = double(frames) * (rendering.monochrome ? 1 : 3) * rendering.depth * image->getHeight() *
                           image->getWidth() / 8.0 * rendering.sizeFactor / double(compressedTotal);
    if (result.bad())
        return result;
    // Runs last because it changes the dataset the image was built from, and only once every frame
    // has been compressed.
    return D2RewriteRenderedAttributes(dataset, rendering, photometric, cp->getUseMCT());
}

OFCondition D2JPEG2000EncoderBase::compressRenderedFrame(DcmPixelSequence* pixelSequence, DicomImage* image,
                                                         const OFString& photometric, DcmOffsetList& offsetList,
                                                         Uint64& compressedSize, const D2CodecParameter* cp,
                                                         const D2RepresentationParameter* rp, Uint32 frame,
                                                         int bits) const
{
    compressedSize = 0;
    if (image == nullptr)
        return EC_IllegalCall;
    // The last argument asks for interleaved colour samples, which is why CopyRows is called with
    // byPlane false. The buffer belongs to the image and is reused by later calls, so it is copied
    // before the next frame is rendered.
    const void* data = image->getOutputData(bits, frame, 0);
    if (data == nullptr)
        return EC_MemoryExhausted;
    const int components = image->isMonochrome() ? 1 : 3;
    const Uint32 columns = static_cast<Uint32>(image->getWidth());
    const Uint32 rows = static_cast<Uint32>(image->getHeight());
    D2ImageHolder engineImage = CreateImage(components, columns, rows, bits, false);
    if (!engineImage)
        return EC_MemoryExhausted;
    OFString options;
    optionText(cp, rp, options);
    // Judged by the rendered image, not by the photometric string, which still names the source:
    // an RGB image converted to grey has one component here.
    if (components == 1)
        engineImage->color_space = OPJ_CLRSPC_GRAY;
    else if (photometric == "YBR_FULL" || photometric == "YBR_FULL_422")
    {
        engineImage->color_space = OPJ_CLRSPC_SYCC;
        options += " nomct";
    }
    else
        engineImage->color_space = OPJ_CLRSPC_SRGB;
    // Must match the way getOutputData packs samples: up to 8 bits in bytes, 9 to 16 bits in
    // 16-bit words.
    if (bits > 8)
        CopyRows(static_cast<const Uint16*>(data), columns, rows, components, false, *engineImage);
    else
        CopyRows(static_cast<const Uint8*>(data), columns, rows, components, false, *engineImage);
    return EncodeAndStore(engineImage.get(), options, rp, cp, pixelSequence, offsetList, compressedSize);
}
