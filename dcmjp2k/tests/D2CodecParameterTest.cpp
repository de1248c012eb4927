/*
 * Checks the way from codec settings to option text and from that text to the engine's parameters,
 * each half on its own. The first half builds a codec parameter from a changeable set of defaults
 * and compares its whole text, so order and spacing count too. The second half parses a text, sets
 * up a real OpenJPEG encoder for a small image and then looks at the mapped fields. The default
 * text is used by both halves and ties them together. No image is encoded here.
 */
#include "dcmtk/config/osconfig.h"

#include "dcmtk/dcmjp2k/d2cparam.h"
#include "dcmtk/dcmjp2k/d2opjprm.h"
#include "dcmtk/dcmjp2k/d2rparam.h"
#include "dcmtk/dcmjp2k/d2util.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

// Every setting of the full constructor, at its default.
struct Settings
{
    // Left empty, the list adds no "ilyrrates" word to the text.
    std::vector<double> layerRates;
    Uint32 imageAreaX = 0, imageAreaY = 0, tileGridX = 0, tileGridY = 0, tileWidth = 0, tileHeight = 0;
    // Sizes are given as powers of two: 6 shows up as 64 in the text, and the 15 of the precincts
    // as 32768.
    Uint8 codeBlockWidthExponent = 6, codeBlockHeightExponent = 6;
    Uint8 precinctWidthExponent = 15, precinctHeightExponent = 15;
    bool sop = false, eph = false, segsym = false, pterm = false;
    int progressionOrder = 0;
    Uint8 resolutionLevels = 6, guardBits = 2;
    bool lazy = false, termall = false, vcausal = false, resetprob = false;
    bool useMCT = true;
    int planarConfiguration = 0;
};

// Builds the parameter from the settings and passes fixed values for the arguments that no test
// varies.
D2CodecParameter Make(const Settings& s)
{
    OFList<double> rates;
    for (double rate : s.layerRates)
        rates.push_back(rate);
    // The arguments go by position and many neighbours share a type, so the compiler won't notice
    // two of them swapped. Any change of the constructor's order has to be repeated here.
    return D2CodecParameter(rates, s.imageAreaX, s.imageAreaY, s.tileGridX, s.tileGridY, s.tileWidth, s.tileHeight,
                            s.codeBlockWidthExponent, s.codeBlockHeightExponent, s.precinctWidthExponent,
                            s.precinctHeightExponent, s.sop, s.eph, s.segsym, s.pterm, s.progressionOrder,
                            s.resolutionLevels, s.guardBits, s.lazy, s.termall, s.vcausal, s.resetprob, s.useMCT,
                            OFFalse, OFTrue, 1, 16, 0, 0, 0.0, 0.0, 0, 0, 0, 0, OFTrue, OFFalse, 0, OFTrue, 0, OFFalse,
                            OFFalse, OFFalse, s.planarConfiguration);
}

// Must agree with the defaults in Settings. The decoder form is expected to give the same text,
// and the mapper has to accept it.
const char* const kDefaultText = "prg=lrcp prcwidth=32768 prcheight=32768 cblkwidth=64 cblkheight=64 numrlvls=6 "
                                 "numgbits=2";

struct TextCase
{
    const char* name;
    // Edits a fresh set of defaults, so a row names only what it changes.
    std::function<void(Settings&)> change;
    const char* expected;
};

class OptionText : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(OptionText, IsBuiltFromTheSettings)
{
    Settings settings;
    GetParam().change(settings);
    OFString text;
    Make(settings).getCodecParamString(text);
    EXPECT_EQ(text, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, OptionText,
    ::testing::Values(
        TextCase{"Defaults", [](Settings&) {}, kDefaultText},
        TextCase{"ProgressionPcrl", [](Settings& s) { s.progressionOrder = 3; },
                 "prg=pcrl prcwidth=32768 prcheight=32768 cblkwidth=64 cblkheight=64 numrlvls=6 numgbits=2"},
        TextCase{"UnknownProgressionKeepsTheCallersText", [](Settings& s) { s.progressionOrder = 7; },
                 " prcwidth=32768 prcheight=32768 cblkwidth=64 cblkheight=64 numrlvls=6 numgbits=2"},
        TextCase{"AreaAndTiles",
                 [](Settings& s) {
                     // Just four of the six values are set. The two left at 0, imgareatly and
                     // tilegrdtlx, must not appear in the text.
                     s.imageAreaX = 3;
                     s.tileGridY = 2;
                     s.tileWidth = 256;
                     s.tileHeight = 128;
                 },
                 "prg=lrcp imgareatlx=3 tilegrdtly=2 tilewidth=256 tileheight=128 prcwidth=32768 prcheight=32768 "
                 "cblkwidth=64 cblkheight=64 numrlvls=6 numgbits=2"},
        TextCase{"DefaultPrecinctAndCodeBlock",
                 [](Settings& s) {
                     // Exponents outside the accepted range drop their word: 16 leaves out
                     // prcwidth and 0 leaves out cblkwidth. Valid ones are written as sizes, 7 as
                     // 128 and 5 as 32.
                     s.precinctWidthExponent = 16;
                     s.precinctHeightExponent = 7;
                     s.codeBlockWidthExponent = 0;
                     s.codeBlockHeightExponent = 5;
                 },
                 "prg=lrcp prcheight=128 cblkheight=32 numrlvls=6 numgbits=2"},
        TextCase{"GuardBits8AndLevels0",
                 [](Settings& s) {
                     // 8 is the last guard bit count that is written, as the next row shows with
                     // 9. The mapper is stricter and refuses 8.
                     s.guardBits = 8;
                     s.resolutionLevels = 0;
                 },
                 "prg=lrcp prcwidth=32768 prcheight=32768 cblkwidth=64 cblkheight=64 numgbits=8"},
        TextCase{"GuardBits9", [](Settings& s) { s.guardBits = 9; },
                 "prg=lrcp prcwidth=32768 prcheight=32768 cblkwidth=64 cblkheight=64 numrlvls=6"},
        TextCase{"EveryFlagAndNoMct",
                 [](Settings& s) {
                     // The words follow the order of the expected text, whatever the order of
                     // these assignments.
                     s.sop = s.eph = s.segsym = s.pterm = s.lazy = s.termall = s.vcausal = s.resetprob = true;
                     s.useMCT = false;
                 },
                 "prg=lrcp prcwidth=32768 prcheight=32768 cblkwidth=64 cblkheight=64 numrlvls=6 numgbits=2 sop eph "
                 "segsym pterm lazy termall vcausal resetprob nomct"},
        TextCase{"LayerRates", [](Settings& s) { s.layerRates = {0.01, 0.1}; },
                 "prg=lrcp prcwidth=32768 prcheight=32768 cblkwidth=64 cblkheight=64 numrlvls=6 numgbits=2 "
                 "ilyrrates=0.01,0.1"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RateCase
{
    const char* name;
    D2RepresentationParameter parameter;
    // Stands for the encoder's own wish, which can force lossless even when the parameter asks for
    // a rate.
    bool losslessEncoder;
    const char* before;
    const char* expected;
};

class RateOptions : public ::testing::TestWithParam<RateCase>
{
};

TEST_P(RateOptions, FollowTheRequest)
{
    // Options are appended, so the starting text must survive, with one space after it unless it
    // was empty.
    OFString text = GetParam().before;
    GetParam().parameter.appendRateOptions(GetParam().losslessEncoder, text);
    EXPECT_EQ(text, GetParam().expected);
}

// The rows cover the order of precedence: lossless beats a rate of 0.5, and a size of 50000 bytes
// beats a rate of 0.1. A parameter made without arguments asks for lossless by itself.
INSTANTIATE_TEST_SUITE_P(
    Requests, RateOptions,
    ::testing::Values(RateCase{"LosslessAfterText", D2RepresentationParameter(0.5, 0, OFFalse), true, "prg=lrcp",
                               "prg=lrcp mode=int"},
                      RateCase{"LosslessAlone", D2RepresentationParameter(), false, "", "mode=int"},
                      RateCase{"FrameSize", D2RepresentationParameter(0.1, 50000, OFFalse), false, "",
                               "mode=real rate=50000B"},
                      RateCase{"Rate", D2RepresentationParameter(0.1, 0, OFFalse), false, "x", "x mode=real rate=0.1"},
                      RateCase{"RateAboveOneIsIgnored", D2RepresentationParameter(1.5, 0, OFFalse), false, "",
                               "mode=real"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodecParameter, CloneCopiesEveryFieldAndNamesItsClass)
{
    Settings settings;
    // The values differ from the defaults, so a clone that was built anew instead of copied would
    // be caught.
    settings.layerRates = {0.02, 0.2};
    settings.tileWidth = 77;
    settings.guardBits = 4;
    settings.vcausal = true;
    settings.useMCT = false;
    settings.planarConfiguration = 3;
    const D2CodecParameter original = Make(settings);
    std::unique_ptr<DcmCodecParameter> copy(original.clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->className(), "D2CodecParameter");
    // clone returns the base type, and the getters below need the derived one.
    const auto* clone = dynamic_cast<const D2CodecParameter*>(copy.get());
    ASSERT_NE(clone, nullptr);
    OFString a;
    OFString b;
    original.getCodecParamString(a);
    clone->getCodecParamString(b);
    EXPECT_EQ(a, b);
    // The text doesn't show the planar configuration, so equal texts alone would not prove that it
    // was copied.
    EXPECT_EQ(clone->getLayerRates(), original.getLayerRates());
    EXPECT_EQ(clone->getPlanarConfiguration(), 3);
    EXPECT_EQ(clone->getTileWidth(), 77u);
    EXPECT_FALSE(clone->getUseMCT());
}

TEST(CodecParameter, DecoderFormKeepsItsTwoValuesAndDefaultsTheRest)
{
    const D2CodecParameter parameter(1, 2);
    EXPECT_EQ(parameter.getUIDCreation(), 1);
    EXPECT_EQ(parameter.getPlanarConfiguration(), 2);
    EXPECT_EQ(parameter.getDecoderThreads(), 0);
    OFString text;
    parameter.getCodecParamString(text);
    // The planar configuration of 2 leaves no trace in the text, which stays the default one.
    EXPECT_EQ(text, kDefaultText);
}

// An image of the given size for the mapper.
struct EngineImage
{
    opj_image_t* image = nullptr;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);

    // Makes an image with equal components and no subsampling. The samples are not filled in,
    // because the mapper tests only set the encoder up.
    EngineImage(Uint32 width, Uint32 height, int components, int precision)
    {
        std::vector<opj_image_cmptparm_t> parameters(components);
        for (auto& p : parameters)
        {
            // Clears the fields not set below, among them the sign flag and the component's
            // origin.
            p = opj_image_cmptparm_t{};
            p.dx = p.dy = 1;
            p.w = width;
            p.h = height;
            p.prec = static_cast<OPJ_UINT32>(precision);
        }
        image = opj_image_create(static_cast<OPJ_UINT32>(components), parameters.data(), OPJ_CLRSPC_GRAY);
        // opj_image_create leaves the image area at zero, and the encoder setup works from that
        // area, so it has to be set by hand.
        image->x1 = width;
        image->y1 = height;
    }
    // The object owns both the image and the codec, so it should be used where it is declared and
    // not copied.
    ~EngineImage()
    {
        opj_image_destroy(image);
        opj_destroy_codec(codec);
    }
};

TEST(OpenJpegParameters, MapTheDefaultText)
{
    D2OpenJpegParameters mapped;
    ASSERT_TRUE(mapped.parse(OFString(kDefaultText) + " mode=int").good());
    EngineImage image(512, 512, 1, 16);
    // Some fields depend on the image, such as the resolution limit and the ratio for a byte size,
    // so the mapped values are read after this call.
    ASSERT_TRUE(mapped.setupEncoder(image.codec, image.image, "").good());
    const opj_cparameters_t& p = mapped.parameters();
    EXPECT_EQ(p.prog_order, OPJ_LRCP);
    EXPECT_EQ(p.cblockw_init, 64);
    EXPECT_EQ(p.cblockh_init, 64);
    EXPECT_EQ(p.numresolution, 6);
    EXPECT_EQ(p.csty & 0x01, 0); // maximal precincts: no partition
    EXPECT_EQ(p.irreversible, 0);
    // Lossless without layer rates is a single layer with rate 0, which OpenJPEG takes as no
    // limit.
    EXPECT_EQ(p.tcp_numlayers, 1);
    EXPECT_EQ(p.tcp_rates[0], 0.0f);
    // The engine's parameter structure has no field for guard bits, hence the mapper's own getter.
    EXPECT_EQ(mapped.getGuardBits(), 2);
}

struct MapCase
{
    const char* name;
    const char* text;
    // Gets the whole mapper, since not every result is in the engine's structure.
    std::function<void(const D2OpenJpegParameters&)> check;
};

class OpenJpegMapping : public ::testing::TestWithParam<MapCase>
{
};

TEST_P(OpenJpegMapping, SetsTheEngineFields)
{
    D2OpenJpegParameters mapped;
    ASSERT_TRUE(mapped.parse(GetParam().text).good());
    // The rows count on this size and depth. The shorter side of 300 can be halved 8 times before
    // it drops below 1, as 256 fits in it and 512 does not, so a request for 12 resolutions ends
    // at 9.
    EngineImage image(400, 300, 1, 16);
    ASSERT_TRUE(mapped.setupEncoder(image.codec, image.image, "").good());
    GetParam().check(mapped);
}

INSTANTIATE_TEST_SUITE_P(
    Options, OpenJpegMapping,
    ::testing::Values(
        MapCase{"Progression", "prg=pcrl",
                [](const D2OpenJpegParameters& m) { EXPECT_EQ(m.parameters().prog_order, OPJ_PCRL); }},
        MapCase{"AreaAndTileGrid", "imgareatlx=10 imgareatly=20 tilegrdtlx=5 tilegrdtly=6 tilewidth=128",
                [](const D2OpenJpegParameters& m) {
                    EXPECT_EQ(m.getImageOriginX(), 10u);
                    EXPECT_EQ(m.getImageOriginY(), 20u);
                    EXPECT_EQ(m.parameters().cp_tx0, 5);
                    EXPECT_EQ(m.parameters().cp_ty0, 6);
                    EXPECT_TRUE(m.parameters().tile_size_on);
                    EXPECT_EQ(m.parameters().cp_tdx, 128);
                    // Without a tile height, one tile reaches from the grid origin at 6 to the
                    // lower edge at 20 + 300, which makes 314.
                    EXPECT_EQ(m.parameters().cp_tdy, 20 + 300 - 6); // the rest of the image
                }},
        MapCase{"Precincts", "prcwidth=128 prcheight=64 numrlvls=4",
                [](const D2OpenJpegParameters& m) {
                    EXPECT_EQ(m.parameters().csty & 0x01, 0x01);
                    // One precinct size is given for all 4 resolutions; the checks below look at
                    // the last width and the first height to see that it was repeated.
                    EXPECT_EQ(m.parameters().res_spec, 4);
                    EXPECT_EQ(m.parameters().prcw_init[3], 128);
                    EXPECT_EQ(m.parameters().prch_init[0], 64);
                }},
        MapCase{"MarkersAndCodingStyle", "sop eph lazy resetprob termall vcausal pterm segsym",
                [](const D2OpenJpegParameters& m) {
                    // 0x02 is for SOP and 0x04 for EPH. The precinct bit 0x01 stays clear because
                    // no precinct size was given.
                    EXPECT_EQ(m.parameters().csty, 0x06);
                    // The six code block styles take one bit each: lazy 1, resetprob 2, termall 4,
                    // vcausal 8, pterm 16 and segsym 32, together 63.
                    EXPECT_EQ(m.parameters().mode, 0x3F);
                }},
        MapCase{"LevelsLimitedByTheImage", "numrlvls=12",
                [](const D2OpenJpegParameters& m) { EXPECT_EQ(m.parameters().numresolution, 9); }},
        MapCase{"Rate", "mode=real rate=0.1",
                [](const D2OpenJpegParameters& m) {
                    EXPECT_EQ(m.parameters().irreversible, 1);
                    // The text gives a fraction of the original size and the engine wants a
                    // compression ratio, so 0.1 becomes 1 / 0.1 = 10.
                    EXPECT_FLOAT_EQ(m.parameters().tcp_rates[0], 10.0f);
                }},
        MapCase{"FrameSize", "mode=real rate=24000B",
                [](const D2OpenJpegParameters& m) {
                    // The frame has 400 * 300 samples of 2 bytes, 240000 in all; divided by 24000
                    // this is a ratio of 10.
                    EXPECT_FLOAT_EQ(m.parameters().tcp_rates[0], 400.0f * 300.0f * 2.0f / 24000.0f);
                }},
        MapCase{"LayerRatesThenLossless", "ilyrrates=0.01,0.1 mode=int",
                [](const D2OpenJpegParameters& m) {
                    // Two rates give two layers, with ratios 100 and 10, and lossless mode adds a
                    // third with rate 0 that takes the rest.
                    EXPECT_EQ(m.parameters().tcp_numlayers, 3);
                    EXPECT_FLOAT_EQ(m.parameters().tcp_rates[0], 100.0f);
                    EXPECT_FLOAT_EQ(m.parameters().tcp_rates[1], 10.0f);
                    EXPECT_EQ(m.parameters().tcp_rates[2], 0.0f);
                }},
        MapCase{"GuardBits", "numgbits=7", [](const D2OpenJpegParameters& m) { EXPECT_EQ(m.getGuardBits(), 7); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenJpegParameters, RefuseWhatTheEngineCannotWrite)
{
    // Each text has one thing wrong: a guard bit count above 7, an unknown progression, an unknown
    // word, a missing value, a size that is no power of two, a rate that is no number, a negative
    // size and a zero count.
    for (const char* text : {"numgbits=8", "prg=abcd", "bogus", "rate=", "prcwidth=100", "ilyrrates=0.1,x",
                             "tilewidth=-4", "numrlvls=0"})
    {
        // A new mapper for each text keeps one failed parse from affecting the next.
        D2OpenJpegParameters mapped;
        EXPECT_EQ(mapped.parse(text), EC_IllegalCall) << text;
    }
}

TEST(OpenJpegParameters, CommentAndNoMct)
{
    D2OpenJpegParameters mapped;
    ASSERT_TRUE(mapped.parse("nomct mode=int").good());
    // Already set by parse, so this can be checked before there is an image.
    EXPECT_EQ(mapped.parameters().tcp_mct, 0);
    EngineImage image(16, 16, 1, 8);
    EXPECT_TRUE(mapped.setupEncoder(image.codec, image.image, "a comment").good());
    // A pointer left here could outlive the comment text that was passed in.
    EXPECT_EQ(mapped.parameters().cp_comment, nullptr); // the engine keeps its own copy
}

} // namespace
