/*
 * Checks that colour files load as 8-bit interleaved RGB with the colours DCMTK's own renderer
 * gives. Each parameterised case fills a DicomTestWriter, the test writes it in the case's
 * transfer syntax, and ExpectSameColours loads the file and compares it frame by frame with
 * ReferenceRendering. The builders at the top make the sample bytes in the arrangements the cases
 * need. Two further tests call ColourPixels directly with values worked out by hand.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/ColourPixels.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/TemporaryFolder.h"

#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmimage/diregist.h"
#include "dcmtk/dcmimgle/dcmimage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace QevDatapackage;
using KastorinTest::DicomTestWriter;

namespace
{

constexpr int kRows = 6;
// Even, so that the pixel pairs of the 4:2:2 case do not run across a row's end.
constexpr int kColumns = 8;
constexpr int kPixels = kRows * kColumns;

// Colours that cover the cube's corners and a few shades in between.
std::vector<std::uint8_t> Triplets()
{
    // The first pixels are (0, 0, 255), (37, 255, 250), (74, 182, 0) and (111, 255, 0).
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < kPixels; ++i)
    {
        rgb.push_back(static_cast<std::uint8_t>((i * 37) % 256));
        rgb.push_back(static_cast<std::uint8_t>((i & 1) ? 255 : (i * 91) % 256));
        // The subtraction cannot go below zero: the last index with bit 1 clear is 45, which gives
        // 30.
        rgb.push_back(static_cast<std::uint8_t>((i & 2) ? 0 : 255 - i * 5));
    }
    return rgb;
}

// Puts all first samples before all second and all third ones, as Planar Configuration 1 wants. It
// handles one frame; several frames have to be converted one by one and then joined.
std::vector<std::uint8_t> Planar(const std::vector<std::uint8_t>& interleaved)
{
    std::vector<std::uint8_t> planes(interleaved.size());
    const std::size_t count = interleaved.size() / 3;
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t s = 0; s < 3; ++s)
            planes[s * count + i] = interleaved[3 * i + s];
    return planes;
}

// Y1 Y2 Cb Cr for each pair of pixels.
std::vector<std::uint8_t> Subsampled(const std::vector<std::uint8_t>& ybr)
{
    std::vector<std::uint8_t> pairs;
    // Both luma values are kept but only the first pixel's chroma. Pixels (0, 0, 255) and (37,
    // 255, 250) become 0, 37, 0, 255, so three bytes per pixel shrink to two. An odd last pixel
    // would be dropped.
    for (std::size_t p = 0; p + 1 < ybr.size() / 3; p += 2)
    {
        pairs.push_back(ybr[3 * p]);
        pairs.push_back(ybr[3 * p + 3]);
        pairs.push_back(ybr[3 * p + 1]);
        pairs.push_back(ybr[3 * p + 2]);
    }
    return pairs;
}

// Writes the three lookup tables into the dataset. `first` is the pixel value that maps to entry
// 0, and `packedBytes` stores two 8-bit entries in each 16-bit word instead of one entry per word.
void Palette(DcmDataset& ds, int entries, int first, int bits, bool packedBytes)
{
    const DcmTagKey tags[3][2] = {{DCM_RedPaletteColorLookupTableDescriptor, DCM_RedPaletteColorLookupTableData},
                                  {DCM_GreenPaletteColorLookupTableDescriptor, DCM_GreenPaletteColorLookupTableData},
                                  {DCM_BluePaletteColorLookupTableDescriptor, DCM_BluePaletteColorLookupTableData}};
    for (int c = 0; c < 3; ++c)
    {
        const Uint16 descriptor[3] = {static_cast<Uint16>(entries), static_cast<Uint16>(first), static_cast<Uint16>(bits)};
        ds.putAndInsertUint16Array(tags[c][0], descriptor, 3);
        std::vector<Uint16> words;
        std::vector<Uint8> bytes;
        for (int k = 0; k < entries; ++k)
        {
            // The step and the offset differ by channel so that swapped tables show up: entry 0 is
            // (0, 60, 120) and entry 1 is (82, 183, 28).
            const int value = (k * (c + 2) * 41 + c * 60) % 256;
            bytes.push_back(static_cast<Uint8>(value));
            // Times 257 repeats the byte in both halves of the word, 0x3C becoming 0x3C3C, so the
            // top 8 bits give the same shade as the 8-bit table.
            words.push_back(static_cast<Uint16>(bits == 16 ? value * 257 : value));
        }
        if (packedBytes)
        {
            // Rounded up to an even number of bytes, since the element is written in whole 16-bit
            // words; 300 entries make 150 words.
            bytes.resize((bytes.size() + 1) / 2 * 2);
            ds.putAndInsertUint16Array(tags[c][1], reinterpret_cast<const Uint16*>(bytes.data()),
                                       static_cast<unsigned long>(bytes.size() / 2));
        }
        else
            ds.putAndInsertUint16Array(tags[c][1], words.data(), static_cast<unsigned long>(words.size()));
    }
}

struct ColourCase
{
    const char* name;
    // Fills in the image description and the pixels; the test itself sets the modality beforehand
    // and writes the file afterwards.
    std::function<void(DicomTestWriter&)> make;
    // The syntax the file is written in, which decides whether loading has to go through a
    // decoder.
    E_TransferSyntax xfer;
};

class ColourLayouts : public ::testing::TestWithParam<ColourCase>
{
};

// What the toolkit's own renderer makes of a file: 8-bit RGB of every frame.
std::vector<std::uint8_t> ReferenceRendering(const std::string& path, int frame)
{
    // Each failure returns an empty vector, which the size check in ExpectSameColours then
    // reports.
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad())
        return {};
    DcmDataset* dataset = file.getDataset();
    // Expands compressed pixel data first, because the renderer below is told to work on the
    // uncompressed syntax.
    if (dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad())
        return {};
    DicomImage image(&file, EXS_LittleEndianExplicit, CIF_UsePartialAccessToPixelData * 0);
    if (image.getStatus() != EIS_Normal || image.isMonochrome())
        return {};
    const auto* data = static_cast<const std::uint8_t*>(image.getOutputData(8, static_cast<unsigned long>(frame)));
    if (!data)
        return {};
    // The image owns the rendered buffer, so the bytes are copied before it goes out of scope. The
    // size is that of one frame.
    return std::vector<std::uint8_t>(data, data + image.getOutputDataSize(8));
}

// Compares every frame of the file at `path` and requires exactly `frames` of them. The ASSERT
// macros leave only this function, so a caller would carry on after a failure.
void ExpectSameColours(const std::string& path, int frames)
{
    auto header = std::make_shared<QevDicomPreINFO>(path);
    std::shared_ptr<QevDicomImage> image;
    DicomFileGroups groups;
    ASSERT_TRUE(LoadFile(header, image, groups));
    int frame = 0;
    // The loaded frames form a chain. The counter moves along with it, so each one is compared
    // with the rendering of the same index.
    for (auto shown = image; shown; shown = shown->GetNextFrame(), ++frame)
    {
        ASSERT_NE(shown->GetPixelData(), nullptr);
        ASSERT_EQ(shown->GetSamplesPerPixel(), 3);
        ASSERT_EQ(shown->GetBitsAllocated(), 8);
        const std::vector<std::uint8_t> reference = ReferenceRendering(path, frame);
        const std::size_t bytes = static_cast<std::size_t>(shown->GetRows()) * shown->GetColumns() * 3;
        // Has to hold before the loop below, which indexes both buffers up to `bytes`.
        ASSERT_EQ(reference.size(), bytes);
        int worst = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            worst = std::max(worst, std::abs(int(shown->GetPixelData()[i]) - int(reference[i])));
        // Two steps of tolerance leave room for different rounding in the colour conversions; only
        // the largest difference of a frame is reported.
        EXPECT_LE(worst, 2) << "frame " << frame;
    }
    EXPECT_EQ(frame, frames);
}

TEST_P(ColourLayouts, SameColoursAsTheToolkitsRenderer)
{
    // DCMTK needs registered codecs both to write the compressed cases and to read them back.
    KastorinTest::RegisterDicomCodecs();
    KastorinTest::TemporaryFolder folder;
    DicomTestWriter writer;
    writer.Set(DCM_Modality, "OT");
    GetParam().make(writer);
    const std::string path = folder.File("colour.dcm");
    ASSERT_TRUE(writer.WriteFile(path, GetParam().xfer));
    Sint32 frames = 1;
    // A dataset without Number of Frames holds one frame. The value is set again in case the
    // failed lookup changed it.
    if (writer.Dataset().findAndGetSint32(DCM_NumberOfFrames, frames).bad())
        frames = 1;
    ExpectSameColours(path, frames);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ColourLayouts,
    ::testing::Values(
        ColourCase{"RgbByPixel", [](DicomTestWriter& w) { w.SetImage(kRows, kColumns, 8, false, 3).SetPixels8(Triplets()); },
                   EXS_LittleEndianExplicit},
        ColourCase{"RgbByPlaneTwoFrames",
                   [](DicomTestWriter& w) {
                       const std::vector<std::uint8_t> first = Triplets();
                       std::vector<std::uint8_t> two = Planar(first);
                       // The second frame is the first with its bytes reversed, so its first pixel
                       // is (0, 255, 203). With two different frames, a wrong frame offset cannot
                       // go unnoticed.
                       const std::vector<std::uint8_t> second = Planar(std::vector<std::uint8_t>(first.rbegin(), first.rend()));
                       // Each frame is split into planes before joining, because the planes repeat
                       // per frame and do not span the whole pixel data.
                       two.insert(two.end(), second.begin(), second.end());
                       w.SetImage(kRows, kColumns, 8, false, 3, 2).SetUint16(DCM_PlanarConfiguration, 1).SetPixels8(two);
                   },
                   EXS_LittleEndianExplicit},
        ColourCase{"YbrFull",
                   [](DicomTestWriter& w) {
                       // The same bytes now stand for Y, Cb and Cr. Many fall outside the RGB
                       // range, as (0, 0, 255) does with its negative green and blue, so clamping
                       // is compared as well.
                       w.SetImage(kRows, kColumns, 8, false, 3).Set(DCM_PhotometricInterpretation, "YBR_FULL").SetPixels8(Triplets());
                   },
                   EXS_LittleEndianExplicit},
        ColourCase{"YbrFullByPlane",
                   [](DicomTestWriter& w) {
                       w.SetImage(kRows, kColumns, 8, false, 3).Set(DCM_PhotometricInterpretation, "YBR_FULL");
                       w.SetUint16(DCM_PlanarConfiguration, 1).SetPixels8(Planar(Triplets()));
                   },
                   EXS_LittleEndianExplicit},
        ColourCase{"YbrFullRle",
                   [](DicomTestWriter& w) {
                       // RLE is lossless, so the samples match those of YbrFull and only the way
                       // through the decoder differs.
                       w.SetImage(kRows, kColumns, 8, false, 3).Set(DCM_PhotometricInterpretation, "YBR_FULL").SetPixels8(Triplets());
                   },
                   EXS_RLELossless},
        ColourCase{"YbrFull422Uncompressed",
                   [](DicomTestWriter& w) {
                       w.SetImage(kRows, kColumns, 8, false, 3).Set(DCM_PhotometricInterpretation, "YBR_FULL_422");
                       // The 48 pixels take 96 bytes here instead of 144.
                       w.SetPixels8(Subsampled(Triplets()));
                   },
                   EXS_LittleEndianExplicit},
        // The JPEG encoder stores YBR_FULL_422; its decoder gives RGB back, which stays as it is.
        ColourCase{"JpegBaselineYbr422",
                   [](DicomTestWriter& w) { w.SetImage(16, 16, 8, false, 3).SetPixels8(std::vector<std::uint8_t>(16 * 16 * 3, 90)); },
                   EXS_JPEGProcess1},
        ColourCase{"PaletteEightBitIndicesSixteenBitEntries",
                   [](DicomTestWriter& w) {
                       // The table covers pixel values 40 to 139. Indices 0 to 35 lie before it
                       // and take its first entry; those from 140 to 235 lie after it and take its
                       // last.
                       w.SetImage(kRows, kColumns, 8).Set(DCM_PhotometricInterpretation, "PALETTE COLOR");
                       std::vector<std::uint8_t> indices(kPixels);
                       for (int i = 0; i < kPixels; ++i)
                           indices[i] = static_cast<std::uint8_t>(i * 5); // some before the first entry, some past the last
                       w.SetPixels8(indices);
                       Palette(w.Dataset(), 100, 40, 16, false);
                   },
                   EXS_LittleEndianExplicit},
        ColourCase{"PaletteSixteenBitIndicesEightBitEntries",
                   [](DicomTestWriter& w) {
                       // The table covers 1000 to 1299. The indices run up to 1329, so the last
                       // five pixels, from 1301 on, lie past its end.
                       w.SetImage(kRows, kColumns, 16).Set(DCM_PhotometricInterpretation, "PALETTE COLOR");
                       std::vector<std::uint16_t> indices(kPixels);
                       for (int i = 0; i < kPixels; ++i)
                           indices[i] = static_cast<std::uint16_t>(1000 + i * 7);
                       w.SetPixels16(indices);
                       Palette(w.Dataset(), 300, 1000, 8, true);
                   },
                   EXS_LittleEndianExplicit},
        ColourCase{"PaletteImplicit",
                   [](DicomTestWriter& w) {
                       // Implicit VR files carry no value representations, so the types of the
                       // palette elements must be worked out while reading. All indices, 0 to 141,
                       // lie inside the table.
                       w.SetImage(kRows, kColumns, 8).Set(DCM_PhotometricInterpretation, "PALETTE COLOR");
                       std::vector<std::uint8_t> indices(kPixels);
                       for (int i = 0; i < kPixels; ++i)
                           indices[i] = static_cast<std::uint8_t>(i * 3);
                       w.SetPixels8(indices);
                       Palette(w.Dataset(), 256, 0, 16, false);
                   },
                   EXS_LittleEndianImplicit}),
    [](const auto& info) { return std::string(info.param.name); });

// Expects the file to hold a single frame. The path is joined at compile time, so
// KASTORIN_TESTDATA has to be a string literal.
TEST(ColourLayouts, RealPaletteFileMatchesTheToolkit)
{
    KastorinTest::RegisterDicomCodecs();
    ExpectSameColours(KASTORIN_TESTDATA "/color/palette_face.dcm", 1);
}

TEST(ColourPixels, YbrOfGreyAndOfPrimaries)
{
    // Y 128 with neutral chroma is grey; pure red in YBR_FULL is about (76, 85, 255); the last
    // pixel's red and blue fall outside the range and are clamped.
    unsigned char pixels[] = {128, 128, 128, 76, 85, 255, 0, 128, 128, 255, 0, 255};
    // Converts in place. For the last pixel red comes to about 433 and is cut to 255, while green
    // is 208 and blue 28.
    ColourPixels::FullYbrToRgb(pixels, 4, 1, 8);
    // Compared as int so that a failure prints numbers rather than characters.
    EXPECT_EQ(std::vector<int>(pixels, pixels + 12), (std::vector<int>{128, 128, 128, 254, 0, 0, 0, 0, 0, 255, 208, 28}));
}

TEST(ColourPixels, PaletteIndicesOutsideTheTableTakeItsEnds)
{
    PaletteTable table;
    table.entries = {10, 20, 30};
    // Entry 0 belongs to index -1, so 0 maps to 20 and 1 to 30; -3 falls back to 10 and 5 to 30.
    // Read as unsigned, 0xFD would be 253 and take the wrong end.
    table.firstMapped = -1;
    table.bits = 8;
    // Signed 8-bit indices -3, -1, 0, 1, 5.
    const unsigned char indices[] = {0xFD, 0xFF, 0x00, 0x01, 0x05};
    unsigned char rgb[15] = {};
    ASSERT_TRUE(ColourPixels::PaletteToRgb(indices, 5, 8, true, 8, table, table, table, rgb));
    const int expected[] = {10, 10, 20, 30, 30};
    // All three channels use the same table, so looking at green alone is enough.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rgb[3 * i + 1], expected[i]) << i;
    // One empty channel table is enough to refuse the conversion, and so are 12-bit elements.
    PaletteTable empty;
    EXPECT_FALSE(ColourPixels::PaletteToRgb(indices, 5, 8, true, 8, table, empty, table, rgb));
    EXPECT_FALSE(ColourPixels::PaletteToRgb(indices, 5, 12, false, 12, table, table, table, rgb));
}

} // namespace
