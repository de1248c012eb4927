/*
 * Holds the settings of the JPEG 2000 codecs: the short constructor takes what decoding needs, the
 * long one what encoding needs, and both store their arguments unchecked. getCodecParamString
 * turns the coding settings into one line of blank-separated words, in the vocabulary that
 * D2OpenJpegParameters::parse reads. An option that is unset is left out of the line, so that the
 * reader's own default stands. Window, region, fragment and UID settings do not appear in it.
 */
#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmjp2k/d2cparam.h"

#include "dcmtk/dcmjp2k/d2util.h"
#include "dcmtk/ofstd/ofstd.h"

#include <cstdio>
#include <new>

D2CodecParameter::D2CodecParameter(int uidCreation, int planarConfiguration, int decoderThreads)
    : uidCreation_(uidCreation), planarConfiguration_(planarConfiguration), decoderThreads_(decoderThreads)
{
}

// Many neighbouring arguments share a type, so a swapped pair still compiles. Keep the order in
// step with the call in D2EncoderRegistration::registerCodecs. decoderThreads_ is not set here.
D2CodecParameter::D2CodecParameter(
    const OFList<double>& layerRates, Uint32 imageAreaX, Uint32 imageAreaY, Uint32 tileGridX, Uint32 tileGridY,
    Uint32 tileWidth, Uint32 tileHeight, Uint8 codeBlockWidthExponent, Uint8 codeBlockHeightExponent,
    Uint8 precinctWidthExponent, Uint8 precinctHeightExponent, OFBool useSOPMarkers, OFBool useEPHMarkers,
    OFBool useSegmentationSymbols, OFBool usePredictableTermination, int progressionOrder, Uint8 resolutionLevels,
    Uint8 guardBits, OFBool useLazyCoding, OFBool terminateAllPasses, OFBool useVerticalCausal,
    OFBool resetProbabilities, OFBool useMCT, OFBool convertToMonochrome, OFBool preferCookedEncoding,
    int bitDepthMode, int bitDepth, int windowType, Uint32 windowParameter, double windowCenter, double windowWidth,
    Uint32 roiLeft, Uint32 roiTop, Uint32 roiWidth, Uint32 roiHeight, OFBool usePixelValues,
    OFBool useModalityRescale, Uint32 fragmentSize, OFBool createOffsetTable, int uidCreation, OFBool convertToSC,
    OFBool acceptWrongPaletteTags, OFBool acrNemaCompatibility, int planarConfiguration)
    : imageAreaX_(imageAreaX), imageAreaY_(imageAreaY), tileGridX_(tileGridX), tileGridY_(tileGridY),
      tileWidth_(tileWidth), tileHeight_(tileHeight), codeBlockWidthExponent_(codeBlockWidthExponent),
      codeBlockHeightExponent_(codeBlockHeightExponent), precinctWidthExponent_(precinctWidthExponent),
      precinctHeightExponent_(precinctHeightExponent), useSOPMarkers_(useSOPMarkers), useEPHMarkers_(useEPHMarkers),
      useSegmentationSymbols_(useSegmentationSymbols), usePredictableTermination_(usePredictableTermination),
      progressionOrder_(progressionOrder), resolutionLevels_(resolutionLevels), guardBits_(guardBits),
      useLazyCoding_(useLazyCoding), terminateAllPasses_(terminateAllPasses), useVerticalCausal_(useVerticalCausal),
      resetProbabilities_(resetProbabilities), layerRates_(layerRates), useMCT_(useMCT),
      convertToMonochrome_(convertToMonochrome), preferCookedEncoding_(preferCookedEncoding),
      bitDepthMode_(bitDepthMode), bitDepth_(bitDepth), windowType_(windowType), windowParameter_(windowParameter),
      windowCenter_(windowCenter), windowWidth_(windowWidth), roiLeft_(roiLeft), roiTop_(roiTop),
      roiWidth_(roiWidth), roiHeight_(roiHeight), usePixelValues_(usePixelValues),
      useModalityRescale_(useModalityRescale), fragmentSize_(fragmentSize), createOffsetTable_(createOffsetTable),
      uidCreation_(uidCreation), convertToSC_(convertToSC), acceptWrongPaletteTags_(acceptWrongPaletteTags),
      acrNemaCompatibility_(acrNemaCompatibility), planarConfiguration_(planarConfiguration)
{
}

// The copy takes over each member, the list of layer rates included. The result is null when the
// object cannot be allocated, and otherwise belongs to the caller.
DcmCodecParameter* D2CodecParameter::clone() const
{
    return new (std::nothrow) D2CodecParameter(*this);
}

const char* D2CodecParameter::className() const
{
    return "D2CodecParameter";
}

namespace
{

// The format must hold exactly one %lu, which is why values are widened to unsigned long. The
// longest word has 12 characters before its number and a 64-bit number at most 20 digits, so 64
// bytes suffice.
void AppendNumber(OFString& text, const char* format, unsigned long value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    text += buffer;
}

} // namespace

// An order of 0 to 4 replaces what text held; other values keep it, and the rest is appended. Each
// later word brings its own leading blank, which does no harm at the start because parse skips
// empty words. For example, order 2 with 512 x 512 tiles begins "prg=rpcl tilewidth=512
// tileheight=512".
void D2CodecParameter::getCodecParamString(OFString& text) const
{
    static const char* const kProgressions[] = {"prg=lrcp", "prg=rlcp", "prg=rpcl", "prg=pcrl", "prg=cprl"};
    if (progressionOrder_ >= 0 && progressionOrder_ <= 4)
        text = kProgressions[progressionOrder_];

    const struct
    {
        Uint32 value;
        const char* format;
    } areas[] = {{imageAreaX_, " imgareatlx=%lu"}, {imageAreaY_, " imgareatly=%lu"},
                 {tileGridX_, " tilegrdtlx=%lu"},  {tileGridY_, " tilegrdtly=%lu"},
                 {tileWidth_, " tilewidth=%lu"},   {tileHeight_, " tileheight=%lu"}};
    // Zero stands for "not set" in these six fields, so no word is written for it.
    for (const auto& area : areas)
        if (area.value != 0)
            AppendNumber(text, area.format, area.value);

    // Exponent 0 is a real setting here (a side of 1), so "not set" is any exponent from 16 up.
    // The largest one written, 15, gives 32768, the biggest precinct that parse accepts.
    if (precinctWidthExponent_ < 16)
        AppendNumber(text, " prcwidth=%lu", 1UL << precinctWidthExponent_);
    if (precinctHeightExponent_ < 16)
        AppendNumber(text, " prcheight=%lu", 1UL << precinctHeightExponent_);
    // Exponents above 31 cannot be shifted; the engine refuses such code blocks anyway.
    if (codeBlockWidthExponent_ != 0)
        AppendNumber(text, " cblkwidth=%lu", codeBlockWidthExponent_ < 32 ? 1UL << codeBlockWidthExponent_ : 0UL);
    if (codeBlockHeightExponent_ != 0)
        AppendNumber(text, " cblkheight=%lu", codeBlockHeightExponent_ < 32 ? 1UL << codeBlockHeightExponent_ : 0UL);
    if (resolutionLevels_ != 0)
        AppendNumber(text, " numrlvls=%lu", resolutionLevels_);
    // Zero guard bits can be asked for, so the unset state is a value of 9 or more, not zero.
    if (guardBits_ < 9)
        AppendNumber(text, " numgbits=%lu", guardBits_);

    const struct
    {
        OFBool set;
        const char* word;
    } flags[] = {{useSOPMarkers_, " sop"},           {useEPHMarkers_, " eph"},
                 {useSegmentationSymbols_, " segsym"}, {usePredictableTermination_, " pterm"},
                 {useLazyCoding_, " lazy"},           {terminateAllPasses_, " termall"},
                 {useVerticalCausal_, " vcausal"},     {resetProbabilities_, " resetprob"}};
    for (const auto& flag : flags)
        if (flag.set)
            text += flag.word;

    // Only switching off needs a word: D2OpenJpegParameters starts with the component transform
    // on.
    if (!useMCT_)
        text += " nomct";

    // The list must not contain blanks, since a blank would end the word for parse. Rates 0.05 and
    // 0.1 become "ilyrrates=0.05,0.1".
    if (!layerRates_.empty())
    {
        text += " ilyrrates=";
        bool first = true;
        char buffer[64];
        for (OFListConstIterator(double) it = layerRates_.begin(); it != layerRates_.end(); ++it)
        {
            if (!first)
                text += ",";
            first = false;
            // ftoa writes a decimal point whatever the locale; a decimal comma would be read as
            // the list separator.
            OFStandard::ftoa(buffer, sizeof buffer, *it);
            text += buffer;
        }
    }

    DCMJP2K_DEBUG("JPEG 2000 encoder options: " << text);
}
