/*
 * Checks that images built from recipes come back unchanged through the reader, and that the
 * writer's in-memory output equals its file. The recipe tests set fields, build an image, a series
 * or a run of slices, and compare what the getters return with numbers worked out by hand. The
 * last test encodes one recipe by both routes in several transfer syntaxes, clearing fragment pad
 * bytes before it compares, and then loads a slice series back from disc.
 */
#include "dicomdata/testsupport/TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "dicomdata/records/DicomSUVCalculator.h"
#include "dicomdata/testsupport/TemporaryFolder.h"

using KastorinTest::ImageRecipe;
using KastorinTest::MakeImage;
using VornDicomArithmetic::Vector3D;

namespace
{

// Copies the first `count` stored words. The count is not compared with the image size, so callers
// must stay within one frame. An image without pixel data gives an empty vector, which then fails
// the comparison with expected values.
std::vector<std::uint16_t> Words(const QevDatapackage::QevDicomImage& image, std::size_t count)
{
    const auto* words = reinterpret_cast<const std::uint16_t*>(image.GetPixelData());
    return words ? std::vector<std::uint16_t>(words, words + count) : std::vector<std::uint16_t>();
}

// The bytes of a file with the pad byte of every encapsulated fragment set to zero: the toolkit's
// JPEG-LS encoder leaves it uninitialised, so two encodings differ there and nowhere else.
std::vector<unsigned char> WithoutFragmentPads(std::vector<unsigned char> bytes)
{
    // Pixel Data's tag in little endian, VR OB, two reserved bytes and the undefined length, which
    // together mark encapsulated pixels. Native pixel data carries a real length and so does not
    // match.
    static const unsigned char kPixelData[] = {0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    static const unsigned char kItem[] = {0xFE, 0xFF, 0x00, 0xE0};
    const auto found = std::search(bytes.begin(), bytes.end(), std::begin(kPixelData), std::end(kPixelData));
    // Without a match `found` is the end, so `at` lies beyond the last byte, the loop does not
    // start and the bytes come back unchanged.
    std::size_t at = static_cast<std::size_t>(found - bytes.begin()) + sizeof kPixelData;
    // Eight bytes are an item's tag and length. The sequence delimiter has another tag (FE FF DD
    // E0), so it ends the walk.
    while (at + 8 <= bytes.size() && std::equal(std::begin(kItem), std::end(kItem), bytes.begin() + at))
    {
        // The length is little endian: 0A 01 00 00 gives 266. The top byte is widened before its
        // shift, since 0x80 or more shifted by 24 would not fit a signed int.
        const std::size_t length =
            bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | static_cast<std::size_t>(bytes[at + 7]) << 24;
        at += 8;
        if (length > bytes.size() - at)
            break;
        // A code stream of odd length ends with its end-of-image marker one byte early.
        if (length >= 3 && bytes[at + length - 3] == 0xFF && bytes[at + length - 2] == 0xD9)
            bytes[at + length - 1] = 0;
        // Steps to the next item. The first one is the offset table, which may be empty; the test
        // for at least 3 bytes keeps the lookback inside the item.
        at += length;
    }
    return bytes;
}

} // namespace

// What a recipe says is what the reader finds in the written file; what it leaves out is absent.
TEST(TestImages, RecipeComesBackThroughTheReader)
{
    ImageRecipe recipe;
    recipe.rows = 2;
    recipe.columns = 3;
    recipe.position = Vector3D(-10.5, 20.25, 1e-3);
    recipe.rowDirection = Vector3D(0.0, 1.0, 0.0);
    recipe.columnDirection = Vector3D(0.0, 0.0, -1.0);
    recipe.rowSpacing = 0.7;
    recipe.columnSpacing = 0.35;
    recipe.slope = 2.5;
    recipe.intercept = -1024.0;
    recipe.windowCenter = 40.0;
    recipe.windowWidth = 400.0;
    recipe.instanceNumber = 7;
    recipe.fill = 10;
    recipe.rampStep = 3;
    const auto image = MakeImage(recipe);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetSeriesInstanceUID(), "1.2.3.100");
    EXPECT_EQ(image->GetStudyInstanceUID(), "1.2.3.10");
    EXPECT_EQ(image->GetFrameOfReferenceUID(), "1.2.3.4");
    EXPECT_EQ(image->GetInstanceNumber(), 7);
    // Compared exactly: the value must survive being written as decimal text and parsed again.
    EXPECT_EQ(image->GetImagePosition().z, 1e-3);
    Vector3D row, column;
    image->GetImageOrientation(row, column);
    EXPECT_EQ(row.y, 1.0);
    EXPECT_EQ(column.z, -1.0);
    double rowSpacing = 0.0, columnSpacing = 0.0;
    image->GetPixelSpacing(rowSpacing, columnSpacing);
    EXPECT_EQ(rowSpacing, 0.7);
    EXPECT_EQ(columnSpacing, 0.35);
    EXPECT_EQ(image->GetRescaleSlope(), 2.5);
    EXPECT_EQ(image->GetRescaleIntercept(), -1024.0);
    double width = 0.0, center = 0.0;
    image->GetDefaultWindow(width, center);
    EXPECT_EQ(width, 400.0);
    EXPECT_EQ(center, 40.0);
    // Pixel i is 10 + 3 * i, so the sixth is 25. These are stored words, before slope and
    // intercept; rescaled, the first would be 10 * 2.5 - 1024 = -999.
    EXPECT_EQ(Words(*image, 6), (std::vector<std::uint16_t>{10, 13, 16, 19, 22, 25}));

    // Only one half of each pair is reset here: a missing row direction or row spacing is enough
    // for the reader to report no orientation or no spacing.
    ImageRecipe bare;
    bare.position.reset();
    bare.rowDirection.reset();
    bare.rowSpacing.reset();
    bare.instanceNumber.reset();
    bare.frameOfReferenceUID.clear();
    bare.withPixelData = false;
    const auto without = MakeImage(bare);
    ASSERT_TRUE(without);
    EXPECT_FALSE(without->HasImageOrientation());
    EXPECT_FALSE(without->HasPixelSpacing());
    EXPECT_EQ(without->GetFrameOfReferenceUID(), "");
    EXPECT_EQ(without->GetPixelData(), nullptr);
    EXPECT_NE(without->GetSOPInstanceUID(), image->GetSOPInstanceUID());
}

TEST(TestImages, PetSuvAndFramesAndSlices)
{
    // 70 kg, 370 MBq at the series time: stored 52857 Bq/ml is SUV 10.
    ImageRecipe pet;
    pet.modality = "PT";
    pet.suv = ImageRecipe::Suv();
    pet.seriesDate = pet.acquisitionDate = "20200101";
    pet.seriesTime = pet.acquisitionTime = "100000";
    pet.fill = 52857;
    const auto series = KastorinTest::MakeSeries({pet});
    const auto calculator = series->GetImage(0)->GetSUVCalculator();
    ASSERT_TRUE(calculator);
    const float stored = 52857.0f;
    // 370e6 Bq over 70000 g is 5285.714 Bq/g, and 52857 / 5285.714 is 9.99997, hence the
    // tolerance.
    EXPECT_NEAR(calculator->ConvertToDisplayValues(&stored, 1)[0], 10.0, 1e-3);

    ImageRecipe multi;
    multi.frames = 3;
    multi.instanceNumber.reset();
    multi.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    auto frame = MakeImage(multi);
    for (int k = 0; k < 3; ++k)
    {
        ASSERT_TRUE(frame) << k;
        EXPECT_EQ(Words(*frame, 2), (std::vector<std::uint16_t>{1, 2})) << "each frame holds the list";
        frame = frame->GetNextFrame();
    }
    // The step after the third frame must give null, which shows that the chain has exactly three
    // frames.
    EXPECT_FALSE(frame);

    ImageRecipe coronal;
    coronal.columnDirection = Vector3D(0.0, 0.0, -1.0);
    coronal.position = Vector3D(0.0, 5.0, 0.0);
    coronal.instanceNumber = 3;
    // Starting at y = 5 with a spacing of 2.5, the slices lie at 5, 7.5 and 10, with instance
    // numbers 3, 4 and 5.
    const auto slices = KastorinTest::MakeSlices(coronal, 3, 2.5);
    ASSERT_EQ(slices.size(), 3u);
    for (int k = 0; k < 3; ++k)
    {
        // Rows along x, columns down: the normal row x column points along +y.
        EXPECT_EQ(slices[k]->GetImagePosition().y, 5.0 + 2.5 * k);
        EXPECT_EQ(slices[k]->GetInstanceNumber(), 3 + k);
        EXPECT_EQ(Words(*slices[k], 1)[0], k);
    }
}

// The bytes in memory are those of the file, also when the buffer fills up and for deflated and
// compressed syntaxes; the files of a slice series read back in order.
TEST(TestImages, MemoryMatchesTheFileAndSlicesAreWrittenInOrder)
{
    KastorinTest::TemporaryFolder folder;
    ImageRecipe large;
    // More than the 65536 bytes of WriteMemory's buffer, so the uncompressed case has to drain it
    // in the middle of a write.
    large.rows = large.columns = 200; // 80 kB of pixels
    large.rampStep = 7;
    const KastorinTest::DicomTestWriter writer = KastorinTest::WriterFor(large);
    for (const E_TransferSyntax xfer : {EXS_LittleEndianExplicit, EXS_DeflatedLittleEndianExplicit, EXS_JPEGLSLossless})
    {
        const std::string path = folder.File("large" + std::to_string(static_cast<int>(xfer)) + ".dcm");
        ASSERT_TRUE(writer.WriteFile(path, xfer));
        std::ifstream in(path, std::ios::binary);
        // The parentheses round the first iterator keep the line from being parsed as a function
        // declaration.
        const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(WithoutFragmentPads(writer.WriteMemory(xfer)), WithoutFragmentPads(file)) << xfer;
    }

    const std::vector<std::string> paths = KastorinTest::WriteSlices(ImageRecipe(), 3, 1.0, folder.File("series/"));
    ASSERT_EQ(paths.size(), 3u);
    for (int k = 0; k < 3; ++k)
    {
        const auto image = KastorinTest::LoadImage(paths[k]);
        ASSERT_TRUE(image) << paths[k];
        EXPECT_EQ(image->GetInstanceNumber(), 1 + k);
        EXPECT_EQ(image->GetImagePosition().z, k);
    }
    // A DICOM decimal string holds at most 16 characters. With "0." in front 14 decimals remain,
    // so rounding costs at most 5e-15, inside the tolerance below.
    EXPECT_EQ(KastorinTest::DicomNumber(0.70710678118654757).size(), 16u);
    EXPECT_NEAR(std::strtod(KastorinTest::DicomNumber(0.70710678118654757).c_str(), nullptr), 0.70710678118654757, 1e-14);
}
