#pragma once

#include "dcmtk/config/osconfig.h"

#include "dcmtk/ofstd/oflist.h"
#include "dcmtk/ofstd/oftypes.h"

class D2CodecParameter;
class D2JPEG2000LosslessEncoder;
class D2JPEG2000LossyEncoder;

/// Registers the lossless and the lossy JPEG 2000 encoders with the toolkit's codec list; both
/// share one codec parameter. Call registerCodecs and cleanup on one thread, and cleanup only
/// while no other thread encodes through the toolkit.
class D2EncoderRegistration
{
public:
    /// The settings in the order of D2CodecParameter's fields; a second call while registered
    /// does nothing.
    static void registerCodecs(const OFList<double>& layerRates, Uint32 imageAreaX = 0, Uint32 imageAreaY = 0,
                               Uint32 tileGridX = 0, Uint32 tileGridY = 0, Uint32 tileWidth = 0, Uint32 tileHeight = 0,
                               Uint8 codeBlockWidthExponent = 6, Uint8 codeBlockHeightExponent = 6,
                               Uint8 precinctWidthExponent = 15, Uint8 precinctHeightExponent = 15,
                               OFBool useSOPMarkers = OFFalse, OFBool useEPHMarkers = OFFalse,
                               OFBool useSegmentationSymbols = OFFalse, OFBool usePredictableTermination = OFFalse,
                               int progressionOrder = 0, Uint8 resolutionLevels = 6, Uint8 guardBits = 2,
                               OFBool useLazyCoding = OFFalse, OFBool terminateAllPasses = OFFalse,
                               OFBool useVerticalCausal = OFFalse, OFBool resetProbabilities = OFFalse,
                               OFBool useMCT = OFTrue, OFBool convertToMonochrome = OFFalse,
                               OFBool preferCookedEncoding = OFTrue, int bitDepthMode = 1, int bitDepth = 16,
                               int windowType = 0, Uint32 windowParameter = 0, double windowCenter = 0.0,
                               double windowWidth = 0.0, Uint32 roiLeft = 0, Uint32 roiTop = 0, Uint32 roiWidth = 0,
                               Uint32 roiHeight = 0, OFBool usePixelValues = OFTrue,
                               OFBool useModalityRescale = OFFalse, Uint32 fragmentSize = 0,
                               OFBool createOffsetTable = OFTrue, int uidCreation = 0, OFBool convertToSC = OFFalse,
                               OFBool acceptWrongPaletteTags = OFFalse, OFBool acrNemaCompatibility = OFFalse);
    /// Deregisters and frees the encoders and their parameter; nothing when not registered.
    static void cleanup();
    static bool isRegistered() { return registered_; }

private:
    static bool registered_;
    static D2JPEG2000LossyEncoder* lossyEncoder_;
    static D2JPEG2000LosslessEncoder* losslessEncoder_;
    static D2CodecParameter* parameter_;
};
