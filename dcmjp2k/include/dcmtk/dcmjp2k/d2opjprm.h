#pragma once

#include "dcmtk/config/osconfig.h"

#include "dcmtk/ofstd/ofcond.h"
#include "dcmtk/ofstd/ofstring.h"

#include <openjpeg.h>

#include <vector>

/// Turns the codec's encoder option text (D2CodecParameter::getCodecParamString followed by
/// D2RepresentationParameter::appendRateOptions) into OpenJPEG's encoder parameters:
///   prg=lrcp|rlcp|rpcl|pcrl|cprl  progression order
///   imgareatlx=, imgareatly=      image origin on the reference grid
///   tilegrdtlx=, tilegrdtly=      tile grid origin
///   tilewidth=, tileheight=       nominal tile size (the image extent when only one is given)
///   prcwidth=, prcheight=         precinct size of every resolution level (32768: the maximum)
///   cblkwidth=, cblkheight=       code-block size
///   numrlvls=                     resolution levels (reduced to what the tile size allows)
///   numgbits=                     guard bits, 0 to 7 (the code stream has three bits for them)
///   sop eph                       start-of-packet and end-of-packet-header markers
///   lazy resetprob termall vcausal pterm segsym   code-block coding style
///   nomct                         no multi-component transform
///   ilyrrates=r1,r2,...           intermediate quality layers, as fractions of the full size
///   mode=int|real                 reversible or irreversible transform
///   rate=R | rate=NB              final layer as a fraction of the full size, or N bytes
class D2OpenJpegParameters
{
public:
    D2OpenJpegParameters();

    /// Reads an option text; an unknown word or a bad value gives EC_IllegalCall.
    OFCondition parse(const OFString& text);

    /// Places the image at the image-area origin, completes what needs its size (tiles, levels,
    /// byte rates) and sets the codec up. The comment, when not empty, goes into the code
    /// stream's comment segment. EC_D2CodecError when the engine refuses the settings.
    OFCondition setupEncoder(opj_codec_t* codec, opj_image_t* image, const OFString& comment);

    /// The parameters as read (and completed by setupEncoder).
    const opj_cparameters_t& parameters() const { return parameters_; }
    int getGuardBits() const { return guardBits_; }
    Uint32 getImageOriginX() const { return originX_; }
    Uint32 getImageOriginY() const { return originY_; }
    /// The final layer's size as a fraction of the uncompressed size (0: no limit).
    double getRate() const { return rate_; }
    /// The final layer's size in bytes (0: none).
    Uint32 getRateBytes() const { return rateBytes_; }
    const std::vector<double>& getLayerRates() const { return layerRates_; }

private:
    opj_cparameters_t parameters_;
    int guardBits_ = -1;
    Uint32 originX_ = 0;
    Uint32 originY_ = 0;
    Uint32 precinctWidth_ = 0;
    Uint32 precinctHeight_ = 0;
    double rate_ = 0.0;
    Uint32 rateBytes_ = 0;
    std::vector<double> layerRates_;
    OFString comment_;
};
