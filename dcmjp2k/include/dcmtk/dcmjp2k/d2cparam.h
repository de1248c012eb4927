#pragma once

#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmdata/dccodec.h"
#include "dcmtk/ofstd/oflist.h"
#include "dcmtk/ofstd/ofstring.h"

/// Settings of the JPEG 2000 codec: the engine's encoder options and the DICOM-side options of
/// the decoder and the encoders. One object is registered with the decoder and one is shared by
/// the two encoders; the toolkit hands it to every codec call. Never changed once registered, so
/// it is read from several threads without a lock.
class D2CodecParameter : public DcmCodecParameter
{
public:
    /// Decoder form: every other field at its default. `decoderThreads` is the number of engine
    /// threads for one frame: 0 chooses by frame size and processor count, 1 decodes on the
    /// calling thread only.
    D2CodecParameter(int uidCreation, int planarConfiguration, int decoderThreads = 0);

    /// Full form, in field order.
    D2CodecParameter(const OFList<double>& layerRates, Uint32 imageAreaX, Uint32 imageAreaY, Uint32 tileGridX,
                     Uint32 tileGridY, Uint32 tileWidth, Uint32 tileHeight, Uint8 codeBlockWidthExponent,
                     Uint8 codeBlockHeightExponent, Uint8 precinctWidthExponent, Uint8 precinctHeightExponent,
                     OFBool useSOPMarkers, OFBool useEPHMarkers, OFBool useSegmentationSymbols,
                     OFBool usePredictableTermination, int progressionOrder, Uint8 resolutionLevels,
                     Uint8 guardBits, OFBool useLazyCoding, OFBool terminateAllPasses, OFBool useVerticalCausal,
                     OFBool resetProbabilities, OFBool useMCT, OFBool convertToMonochrome,
                     OFBool preferCookedEncoding, int bitDepthMode, int bitDepth, int windowType,
                     Uint32 windowParameter, double windowCenter, double windowWidth, Uint32 roiLeft, Uint32 roiTop,
                     Uint32 roiWidth, Uint32 roiHeight, OFBool usePixelValues, OFBool useModalityRescale,
                     Uint32 fragmentSize, OFBool createOffsetTable, int uidCreation, OFBool convertToSC,
                     OFBool acceptWrongPaletteTags, OFBool acrNemaCompatibility, int planarConfiguration);

    D2CodecParameter(const D2CodecParameter& other) = default;
    D2CodecParameter& operator=(const D2CodecParameter&) = delete;
    ~D2CodecParameter() override = default;

    /// A copy the caller owns; null when it cannot be allocated.
    DcmCodecParameter* clone() const override;
    /// "D2CodecParameter".
    const char* className() const override;

    /// The engine's encoder option text (progression, area, tiles, precincts, code blocks,
    /// levels, guard bits, coding-style words, " nomct", layer rates); logged at DEBUG. A
    /// progression order outside 0 to 4 leaves `text` as the caller passed it and appends.
    void getCodecParamString(OFString& text) const;

    Uint32 getImageAreaX() const { return imageAreaX_; }
    Uint32 getImageAreaY() const { return imageAreaY_; }
    Uint32 getTileGridX() const { return tileGridX_; }
    Uint32 getTileGridY() const { return tileGridY_; }
    Uint32 getTileWidth() const { return tileWidth_; }
    Uint32 getTileHeight() const { return tileHeight_; }
    Uint8 getCodeBlockWidthExponent() const { return codeBlockWidthExponent_; }
    Uint8 getCodeBlockHeightExponent() const { return codeBlockHeightExponent_; }
    Uint8 getPrecinctWidthExponent() const { return precinctWidthExponent_; }
    Uint8 getPrecinctHeightExponent() const { return precinctHeightExponent_; }
    OFBool getUseSOPMarkers() const { return useSOPMarkers_; }
    OFBool getUseEPHMarkers() const { return useEPHMarkers_; }
    OFBool getUseSegmentationSymbols() const { return useSegmentationSymbols_; }
    OFBool getUsePredictableTermination() const { return usePredictableTermination_; }
    int getProgressionOrder() const { return progressionOrder_; }
    Uint8 getResolutionLevels() const { return resolutionLevels_; }
    Uint8 getGuardBits() const { return guardBits_; }
    OFBool getUseLazyCoding() const { return useLazyCoding_; }
    OFBool getTerminateAllPasses() const { return terminateAllPasses_; }
    OFBool getUseVerticalCausal() const { return useVerticalCausal_; }
    OFBool getResetProbabilities() const { return resetProbabilities_; }
    const OFList<double>& getLayerRates() const { return layerRates_; }
    OFBool getUseMCT() const { return useMCT_; }
    OFBool getConvertToMonochrome() const { return convertToMonochrome_; }
    OFBool getPreferCookedEncoding() const { return preferCookedEncoding_; }
    int getBitDepthMode() const { return bitDepthMode_; }
    int getBitDepth() const { return bitDepth_; }
    int getWindowType() const { return windowType_; }
    Uint32 getWindowParameter() const { return windowParameter_; }
    double getWindowCenter() const { return windowCenter_; }
    double getWindowWidth() const { return windowWidth_; }
    Uint32 getRoiLeft() const { return roiLeft_; }
    Uint32 getRoiTop() const { return roiTop_; }
    Uint32 getRoiWidth() const { return roiWidth_; }
    Uint32 getRoiHeight() const { return roiHeight_; }
    OFBool getUsePixelValues() const { return usePixelValues_; }
    OFBool getUseModalityRescale() const { return useModalityRescale_; }
    Uint32 getFragmentSize() const { return fragmentSize_; }
    OFBool getCreateOffsetTable() const { return createOffsetTable_; }
    int getUIDCreation() const { return uidCreation_; }
    OFBool getConvertToSC() const { return convertToSC_; }
    OFBool getAcceptWrongPaletteTags() const { return acceptWrongPaletteTags_; }
    OFBool getAcrNemaCompatibility() const { return acrNemaCompatibility_; }
    int getPlanarConfiguration() const { return planarConfiguration_; }
    int getDecoderThreads() const { return decoderThreads_; }

private:
    Uint32 imageAreaX_ = 0;
    Uint32 imageAreaY_ = 0;
    Uint32 tileGridX_ = 0;
    Uint32 tileGridY_ = 0;
    Uint32 tileWidth_ = 0;
    Uint32 tileHeight_ = 0;
    Uint8 codeBlockWidthExponent_ = 6;
    Uint8 codeBlockHeightExponent_ = 6;
    Uint8 precinctWidthExponent_ = 15;
    Uint8 precinctHeightExponent_ = 15;
    OFBool useSOPMarkers_ = OFFalse;
    OFBool useEPHMarkers_ = OFFalse;
    OFBool useSegmentationSymbols_ = OFFalse;
    OFBool usePredictableTermination_ = OFFalse;
    int progressionOrder_ = 0;
    Uint8 resolutionLevels_ = 6;
    Uint8 guardBits_ = 2;
    OFBool useLazyCoding_ = OFFalse;
    OFBool terminateAllPasses_ = OFFalse;
    OFBool useVerticalCausal_ = OFFalse;
    OFBool resetProbabilities_ = OFFalse;
    OFList<double> layerRates_;
    OFBool useMCT_ = OFTrue;
    OFBool convertToMonochrome_ = OFFalse;
    OFBool preferCookedEncoding_ = OFTrue;
    int bitDepthMode_ = 1;
    int bitDepth_ = 16;
    int windowType_ = 0;
    Uint32 windowParameter_ = 0;
    double windowCenter_ = 0.0;
    double windowWidth_ = 0.0;
    Uint32 roiLeft_ = 0;
    Uint32 roiTop_ = 0;
    Uint32 roiWidth_ = 0;
    Uint32 roiHeight_ = 0;
    OFBool usePixelValues_ = OFTrue;
    OFBool useModalityRescale_ = OFFalse;
    Uint32 fragmentSize_ = 0;
    OFBool createOffsetTable_ = OFTrue;
    int uidCreation_ = 0;
    OFBool convertToSC_ = OFFalse;
    OFBool acceptWrongPaletteTags_ = OFFalse;
    OFBool acrNemaCompatibility_ = OFFalse;
    int planarConfiguration_ = 0;
    int decoderThreads_ = 0;
};
