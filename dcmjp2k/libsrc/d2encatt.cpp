/*
 * Rewrites the attributes of a dataset whose pixels were replaced by lossy JPEG 2000 samples, so
 * that readers interpret the new values correctly. D2AdjustOverlays first saves overlays embedded
 * in the old samples. D2RewriteRenderedAttributes then writes the pixel module and branches:
 * colour images get a colour model, grey ones either a rescale back to stored values or the
 * neutral attributes of display values. The D2JPEG2000EncoderBase methods adapt the windows and
 * record ratio, method and derivation. Changes are made in place and an error stops the work
 * without undoing earlier ones.
 */
#include "dcmtk/config/osconfig.h"

#include "d2encatt.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcovlay.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmimgle/dcmimage.h"
#include "dcmtk/dcmjp2k/d2codece.h"
#include "dcmtk/dcmjp2k/d2rparam.h"
#include "dcmtk/ofstd/ofstd.h"

#include <cstdio>
#include <memory>
#include <new>

namespace
{

OFString FormatNumber(double value, int precision)
{
    char buffer[64];
    OFStandard::ftoa(buffer, sizeof buffer, value, OFStandard::ftoa_uppercase, 0, precision);
    return buffer;
}

bool Exists(DcmItem* dataset, const DcmTagKey& tag)
{
    return dataset->tagExists(tag);
}

// A missing element counts as zero values, so callers can loop over the result without asking
// whether it exists.
unsigned long ValueCount(DcmItem* dataset, const DcmTagKey& tag)
{
    DcmElement* element = nullptr;
    return dataset->findAndGetElement(tag, element).good() && element != nullptr ? element->getVM() : 0;
}

// Attributes of the stored samples go; the written depth replaces them.
OFCondition WritePixelModule(DcmItem* dataset, int bits)
{
    // These are the smallest and largest pixel values, the padding value and the palette tables.
    // They are expressed in old sample values and would be wrong for the new ones.
    static const DcmTagKey kGone[] = {DcmTagKey(0x0028, 0x0106), DcmTagKey(0x0028, 0x0107), DcmTagKey(0x0028, 0x1101),
                                      DcmTagKey(0x0028, 0x1102), DcmTagKey(0x0028, 0x1103), DcmTagKey(0x0028, 0x1201),
                                      DcmTagKey(0x0028, 0x1202), DcmTagKey(0x0028, 0x1203), DcmTagKey(0x0028, 0x0120),
                                      DcmTagKey(0x0028, 0x0108), DcmTagKey(0x0028, 0x0109), DcmTagKey(0x0028, 0x1199),
                                      DcmTagKey(0x0028, 0x1221), DcmTagKey(0x0028, 0x1222), DcmTagKey(0x0028, 0x1223)};
    // remove hands the element over to the caller, or null if it is absent, so deleting the result
    // covers both cases. The same idiom is used below.
    for (const DcmTagKey& tag : kGone)
        delete dataset->remove(tag);
    // Up to 8 bits take one byte and more take two. For 12 bits this gives 16 allocated, 12 stored
    // and high bit 11, and the samples are declared unsigned.
    OFCondition result = dataset->putAndInsertUint16(DCM_BitsAllocated, bits < 9 ? 8 : 16);
    if (result.good())
        result = dataset->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(bits));
    if (result.good())
        result = dataset->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(bits - 1));
    if (result.good())
        result = dataset->putAndInsertUint16(DCM_PixelRepresentation, 0);
    return result;
}

OFCondition WriteColourModel(DcmItem* dataset, const OFString& photometric, bool useMCT)
{
    OFCondition result = dataset->putAndInsertUint16(DCM_SamplesPerPixel, 3);
    // A source already in YBR keeps that model even when useMCT is set, and YBR_FULL_422 becomes
    // YBR_FULL. Otherwise the transform decides: YBR_ICT names the irreversible component
    // transform of JPEG 2000.
    const char* model = (photometric == "YBR_FULL" || photometric == "YBR_FULL_422") ? "YBR_FULL"
                        : useMCT                                                     ? "YBR_ICT"
                                                                                     : "RGB";
    if (result.good())
        result = dataset->putAndInsertString(DCM_PhotometricInterpretation, model);
    return result;
}

// The samples are display values (a window applied, or colour made grey): no rescale or window
// leads back to stored values.
OFCondition WriteDisplayedValues(DcmItem* dataset, bool modalityTransform)
{
    OFCondition result = EC_Normal;
    // The caller has already removed the old rescale and tells here whether there was one. If so,
    // an identity rescale takes its place, so that the image still carries a modality transform
    // that changes nothing.
    if (modalityTransform)
    {
        result = dataset->putAndInsertString(DCM_RescaleIntercept, "0");
        if (result.good())
            result = dataset->putAndInsertString(DCM_RescaleSlope, "1");
        if (result.good())
            result = dataset->putAndInsertString(DCM_RescaleType, "US");
    }
    if (result.good() && Exists(dataset, DCM_PixelIntensityRelationship))
        result = dataset->putAndInsertString(DCM_PixelIntensityRelationship, "DISP");
    delete dataset->remove(DCM_VOILUTSequence);
    delete dataset->remove(DCM_WindowCenter);
    delete dataset->remove(DCM_WindowWidth);
    delete dataset->remove(DCM_WindowCenterWidthExplanation);
    // Must be asked before the two removals below, since it decides whether an IDENTITY shape is
    // put back.
    const bool presentation = Exists(dataset, DCM_PresentationLUTSequence) || Exists(dataset, DCM_PresentationLUTShape);
    delete dataset->remove(DCM_PresentationLUTSequence);
    delete dataset->remove(DCM_PresentationLUTShape);
    if (result.good() && presentation)
        result = dataset->putAndInsertString(DCM_PresentationLUTShape, "IDENTITY");
    return result;
}

// The samples keep the stored values' meaning: the rescale leads back to them and the windows
// follow the samples.
OFCondition WriteStoredValueRescale(DcmItem* dataset, const D2LossyRendering& rendering, bool modalityTransform)
{
    OFCondition result = EC_Normal;
    // For XA no rescale is written, even if slope and intercept are not neutral; the samples are
    // marked as display values instead.
    if (rendering.isXA)
        result = dataset->putAndInsertString(DCM_PixelIntensityRelationship, "DISP");
    else if (modalityTransform || rendering.slope != 1.0 || rendering.intercept != 0.0)
    {
        // Readers compute sample * slope + intercept. With slope 16 and intercept -1024, a written
        // sample of 64 stands for 0.
        result = dataset->putAndInsertString(DCM_RescaleIntercept, FormatNumber(rendering.intercept, 6).c_str());
        if (result.good())
            result = dataset->putAndInsertString(DCM_RescaleSlope, FormatNumber(rendering.slope, 6).c_str());
        if (result.good())
            result = dataset->putAndInsertString(DCM_RescaleType, rendering.isCT ? "HU" : "US");
    }
    // Only windows are recalculated below. A VOI lookup table would still be indexed by the old
    // values, so it goes unless the samples lead back to modality values.
    if (result.good() && !rendering.useModalityRescale)
        delete dataset->remove(DCM_VOILUTSequence);
    if (result.good())
        result = D2JPEG2000EncoderBase::correctVOIWindows(dataset, rendering.voiOffset, rendering.voiFactor);
    return result;
}

} // namespace

// Overlays that already have Overlay Data are left alone. On failure the ones converted so far
// remain in the dataset.
OFCondition D2AdjustOverlays(DcmItem* dataset, DicomImage& image)
{
    const unsigned int count = image.getOverlayCount();
    for (unsigned int i = 0; i < count; ++i)
    {
        const Uint16 group = static_cast<Uint16>(image.getOverlayGroupNumber(i));
        DcmStack stack;
        // OFFalse keeps the search out of nested sequences, where an equal tag would belong to
        // another item.
        if (dataset->search(DcmTagKey(group, 0x3000), stack, ESM_fromHere, OFFalse).good())
            continue; // already in its own element
        Uint8* buffer = nullptr;
        unsigned int width = 0;
        unsigned int height = 0;
        unsigned long frames = 0;
        const unsigned long bytes = image.create6xxx3000OverlayData(buffer, i, width, height, frames);
        if (bytes == 0)
            return EC_IllegalCall;
        // The overlay buffer was allocated for the caller. Owning it here frees it on each return
        // path; the element gets its own copy from putUint8Array.
        std::unique_ptr<Uint8[]> owned(buffer);
        auto* element = new (std::nothrow) DcmOverlayData(DcmTagKey(group, 0x3000));
        if (element == nullptr)
            return EC_MemoryExhausted;
        OFCondition result = element->putUint8Array(owned.get(), static_cast<Uint32>(bytes));
        // From a successful insert on, the dataset owns the element, so it must not be deleted
        // here.
        if (result.good())
            result = dataset->insert(element, OFTrue);
        else
            delete element;
        // Overlay Bits Allocated 1 and Bit Position 0 describe a separate bit plane. The old
        // values pointed into the pixel samples.
        if (result.good())
            result = dataset->putAndInsertUint16(DcmTagKey(group, 0x0100), 1);
        if (result.good())
            result = dataset->putAndInsertUint16(DcmTagKey(group, 0x0102), 0);
        if (result.bad())
            return result;
    }
    return EC_Normal;
}

// The order matters: the old modality attributes are looked at, then removed, and only then are
// new ones written by one of the two helpers.
OFCondition D2RewriteRenderedAttributes(DcmItem* dataset, const D2LossyRendering& rendering,
                                        const OFString& photometric, bool useMCT)
{
    OFCondition result = WritePixelModule(dataset, rendering.bits);
    if (result.bad())
        return result;
    // Colour images end here, with their rescale and window attributes untouched.
    if (!rendering.monochrome)
        return WriteColourModel(dataset, photometric, useMCT);

    // A burnt-in window or a conversion from colour cuts the link to stored values. Such samples
    // are written as MONOCHROME2, while stored values keep their polarity, MONOCHROME1 included.
    const bool keepsStoredValues = rendering.sourceMonochrome && rendering.windowType == 0;
    if (!keepsStoredValues)
        result = dataset->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    if (result.good())
        result = dataset->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    delete dataset->remove(DCM_PlanarConfiguration);
    // Has to be evaluated before the removals below. A colour source never counts, as its grey
    // values are newly computed.
    const bool modalityTransform =
        rendering.sourceMonochrome && (Exists(dataset, DCM_ModalityLUTSequence) || Exists(dataset, DCM_RescaleSlope));
    delete dataset->remove(DCM_ModalityLUTSequence);
    delete dataset->remove(DCM_RescaleIntercept);
    delete dataset->remove(DCM_RescaleSlope);
    delete dataset->remove(DCM_RescaleType);
    if (result.bad())
        return result;

    return keepsStoredValues ? WriteStoredValueRescale(dataset, rendering, modalityTransform)
                             : WriteDisplayedValues(dataset, modalityTransform);
}

// Moves each window into the range of the new samples by adding the offset before scaling. With
// offset 1024 and factor 0.0625, centre 40 and width 400 become 66.5 and 25; the width is a
// distance, so the offset does not apply to it.
OFCondition D2JPEG2000EncoderBase::correctVOIWindows(DcmItem* dataset, double offset, double factor)
{
    if (offset == 0.0 && factor == 1.0)
        return EC_Normal;
    OFString centers;
    OFString widths;
    OFString explanations;
    const unsigned long count = ValueCount(dataset, DCM_WindowCenter);
    bool any = false;
    for (unsigned long i = 0; i < count; ++i)
    {
        Float64 center = 0.0;
        Float64 width = 0.0;
        // A centre without a readable width, or the reverse, is dropped as a pair. This keeps the
        // three lists equally long and value i of each describing the same window.
        if (dataset->findAndGetFloat64(DCM_WindowCenter, center, i).bad() ||
            dataset->findAndGetFloat64(DCM_WindowWidth, width, i).bad())
            continue;
        const OFString newCenter = FormatNumber((center + offset) * factor, 6);
        const OFString newWidth = FormatNumber(width * factor, 6);
        OFString explanation;
        if (dataset->findAndGetOFString(DCM_WindowCenterWidthExplanation, explanation, i).bad())
            explanation = "center=" + newCenter + "/width=" + newWidth;
        if (any)
        {
            centers += "\\";
            widths += "\\";
            explanations += "\\";
        }
        any = true;
        centers += newCenter;
        widths += newWidth;
        explanations += explanation;
    }
    // The old values are removed even if no window could be converted, because they refer to the
    // old sample range.
    delete dataset->remove(DCM_WindowCenter);
    delete dataset->remove(DCM_WindowWidth);
    delete dataset->remove(DCM_WindowCenterWidthExplanation);
    if (!any)
        return EC_Normal;
    OFCondition result = dataset->putAndInsertOFStringArray(DCM_WindowCenter, centers);
    if (result.good())
        result = dataset->putAndInsertOFStringArray(DCM_WindowWidth, widths);
    if (result.good())
        result = dataset->putAndInsertOFStringArray(DCM_WindowCenterWidthExplanation, explanations);
    return result;
}

// Adds this compression to the history in the dataset instead of replacing it: ratio and method
// are multi-valued, with one value per lossy step.
OFCondition D2JPEG2000EncoderBase::updateLossyCompressionRatio(DcmItem* dataset, double ratio)
{
    if (dataset == nullptr)
        return EC_IllegalCall;
    OFCondition result = dataset->putAndInsertString(DCM_LossyImageCompression, "01");
    if (result.bad())
        return result;

    OFString ratios;
    const bool hadRatio = dataset->findAndGetOFStringArray(DCM_LossyImageCompressionRatio, ratios).good();
    if (hadRatio && !ratios.empty())
        ratios += "\\";
    // The backslash separates values in DICOM, so an earlier ratio 10 and a new ratio 5 are stored
    // as two values.
    ratios += FormatNumber(ratio, 5);
    result = dataset->putAndInsertOFStringArray(DCM_LossyImageCompressionRatio, ratios);
    if (result.bad())
        return result;

    OFString methods;
    const bool hadMethod = dataset->findAndGetOFStringArray(DCM_LossyImageCompressionMethod, methods).good();
    if (hadMethod && !methods.empty())
        methods += "\\";
    // One method per ratio: missing earlier methods stay empty values.
    const unsigned long ratioCount = ValueCount(dataset, DCM_LossyImageCompressionRatio);
    // Counts the value places in the text, the one about to be filled included; an empty text has
    // one place. With two ratios and no earlier method, one separator is added, so the new method
    // lands in second place. The new ratio must already be in the dataset for this count.
    unsigned long methodCount = 1;
    for (char c : methods)
        if (c == '\\')
            ++methodCount;
    for (; methodCount < ratioCount; ++methodCount)
        methods += "\\";
    methods += "ISO_15444_1";
    return dataset->putAndInsertOFStringArray(DCM_LossyImageCompressionMethod, methods);
}

// Puts the new step in front and the previous description in square brackets behind it, so
// repeated compression nests the history with the latest step first.
OFCondition D2JPEG2000EncoderBase::updateDerivationDescription(DcmItem* dataset,
                                                               const D2RepresentationParameter* toRepParam,
                                                               double ratio)
{
    if (dataset == nullptr || toRepParam == nullptr)
        return EC_IllegalCall;
    OFString description = "lossy JPEG 2000 compression, factor ";
    description += FormatNumber(ratio, 5);
    // A target frame size other than zero takes precedence over the rate in the text.
    if (toRepParam->getTargetFrameSize() != 0)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%lu bytes", static_cast<unsigned long>(toRepParam->getTargetFrameSize()));
        description += "  (req. frame size ";
        description += text;
    }
    else
    {
        description += " (req. ratio ";
        description += FormatNumber(toRepParam->getRate(), 5);
    }
    description += ")";
    OFString old;
    if (dataset->findAndGetOFString(DCM_DerivationDescription, old).good() && !old.empty())
    {
        description += " [";
        description += old;
        description += "]";
        // The attribute holds at most 1024 characters. Cutting at 1020 leaves room for the four
        // characters that mark the cut and close the bracket.
        if (description.length() > 1024)
            description = description.substr(0, 1020) + "...]";
    }
    OFCondition result = dataset->putAndInsertString(DCM_DerivationDescription, description.c_str());
    if (result.good())
        result =
            DcmCodec::insertCodeSequence(dataset, DCM_DerivationCodeSequence, "DCM", "113040", "Lossy Compression");
    return result;
}
