/*
 * Puts the lossy and the lossless JPEG 2000 encoder into the global codec list, both with the same
 * parameter object, and takes them out again. The objects live in static members, and registered_
 * tells whether cleanup has anything to undo. Settings are fixed by the first successful
 * registration: to change them, call cleanup and register again.
 */
#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmjp2k/d2encode.h"

#include "dcmtk/dcmjp2k/d2codece.h"
#include "dcmtk/dcmjp2k/d2cparam.h"

#include <new>

bool D2EncoderRegistration::registered_ = false;
D2JPEG2000LossyEncoder* D2EncoderRegistration::lossyEncoder_ = nullptr;
D2JPEG2000LosslessEncoder* D2EncoderRegistration::losslessEncoder_ = nullptr;
D2CodecParameter* D2EncoderRegistration::parameter_ = nullptr;

void D2EncoderRegistration::registerCodecs(
    const OFList<double>& layerRates, Uint32 imageAreaX, Uint32 imageAreaY, Uint32 tileGridX, Uint32 tileGridY,
    Uint32 tileWidth, Uint32 tileHeight, Uint8 codeBlockWidthExponent, Uint8 codeBlockHeightExponent,
    Uint8 precinctWidthExponent, Uint8 precinctHeightExponent, OFBool useSOPMarkers, OFBool useEPHMarkers,
    OFBool useSegmentationSymbols, OFBool usePredictableTermination, int progressionOrder, Uint8 resolutionLevels,
    Uint8 guardBits, OFBool useLazyCoding, OFBool terminateAllPasses, OFBool useVerticalCausal,
    OFBool resetProbabilities, OFBool useMCT, OFBool convertToMonochrome, OFBool preferCookedEncoding,
    int bitDepthMode, int bitDepth, int windowType, Uint32 windowParameter, double windowCenter, double windowWidth,
    Uint32 roiLeft, Uint32 roiTop, Uint32 roiWidth, Uint32 roiHeight, OFBool usePixelValues,
    OFBool useModalityRescale, Uint32 fragmentSize, OFBool createOffsetTable, int uidCreation, OFBool convertToSC,
    OFBool acceptWrongPaletteTags, OFBool acrNemaCompatibility)
{
    if (registered_)
        return;
    // The arguments are passed by position and must follow the constructor's order exactly; runs
    // of OFBool and Uint32 would hide a mix-up from the compiler. The closing 0 is the planar
    // configuration, which callers of this function cannot choose.
    parameter_ = new (std::nothrow) D2CodecParameter(
        layerRates, imageAreaX, imageAreaY, tileGridX, tileGridY, tileWidth, tileHeight, codeBlockWidthExponent,
        codeBlockHeightExponent, precinctWidthExponent, precinctHeightExponent, useSOPMarkers, useEPHMarkers,
        useSegmentationSymbols, usePredictableTermination, progressionOrder, resolutionLevels, guardBits,
        useLazyCoding, terminateAllPasses, useVerticalCausal, resetProbabilities, useMCT, convertToMonochrome,
        preferCookedEncoding, bitDepthMode, bitDepth, windowType, windowParameter, windowCenter, windowWidth, roiLeft,
        roiTop, roiWidth, roiHeight, usePixelValues, useModalityRescale, fragmentSize, createOffsetTable, uidCreation,
        convertToSC, acceptWrongPaletteTags, acrNemaCompatibility, 0);
    // Nothing has been registered at this point and the flag is still false, so the call may be
    // repeated.
    if (parameter_ == nullptr)
        return;
    // Each encoder is created on its own: if one cannot be allocated, the other is still
    // registered. The flag is set in either case, so that cleanup releases whatever was created.
    lossyEncoder_ = new (std::nothrow) D2JPEG2000LossyEncoder();
    if (lossyEncoder_ != nullptr)
        (void)DcmCodecList::registerCodec(lossyEncoder_, nullptr, parameter_);
    losslessEncoder_ = new (std::nothrow) D2JPEG2000LosslessEncoder();
    if (losslessEncoder_ != nullptr)
        (void)DcmCodecList::registerCodec(losslessEncoder_, nullptr, parameter_);
    registered_ = true;
}

void D2EncoderRegistration::cleanup()
{
    if (!registered_)
        return;
    // Both encoders leave the list before anything is deleted, since the list refers to them and
    // to the parameter object they share.
    if (lossyEncoder_ != nullptr)
        (void)DcmCodecList::deregisterCodec(lossyEncoder_);
    if (losslessEncoder_ != nullptr)
        (void)DcmCodecList::deregisterCodec(losslessEncoder_);
    delete lossyEncoder_;
    delete losslessEncoder_;
    delete parameter_;
    lossyEncoder_ = nullptr;
    losslessEncoder_ = nullptr;
    parameter_ = nullptr;
    registered_ = false;
}
