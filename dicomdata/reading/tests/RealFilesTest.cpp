/*
 * Loads sample images from the test data folder through LoadFile and PreLoadFile and checks the
 * attributes, frame counts and stored pixel values that come out. The frames of an image form a
 * chain linked by GetNextFrame, so the helpers count or reach them by walking from the first one.
 * One table-driven suite compares files with known figures, and another runs irregular files and
 * checks whether they load at all. The remaining tests cover windows, geometry, agreement between
 * compressed and uncompressed copies, and the expansion of a directory file into groups.
 */
#include "dcmtk/config/osconfig.h"

#include "dicomdata/pixels/Jpeg2000CodecRegistration.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/testsupport/DicomTestWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace QevDatapackage;

namespace
{

const std::string kData = KASTORIN_TESTDATA;

// Gives the first frame, or null when LoadFile fails; headerOut is then left as the caller had it.
// Paths are relative to kData.
std::shared_ptr<QevDicomImage> LoadReal(const std::string& relative, std::shared_ptr<QevDicomPreINFO>* headerOut = nullptr)
{
    // Done on each load, so that a test run alone can decode compressed files too.
    KastorinTest::RegisterDicomCodecs();
    auto header = std::make_shared<QevDicomPreINFO>(kData + "/" + relative);
    std::shared_ptr<QevDicomImage> image;
    DicomFileGroups groups;
    if (!LoadFile(header, image, groups))
        return nullptr;
    if (headerOut)
        *headerOut = header;
    return image;
}

// Index 0 is the image itself. An index past the last frame gives null, because the walk stops
// when the chain ends.
std::shared_ptr<QevDicomImage> Frame(std::shared_ptr<QevDicomImage> image, int index)
{
    while (image && index-- > 0)
        image = image->GetNextFrame();
    return image;
}

// The stored value, without rescale slope or intercept. Samples are not counted in the index, so
// it suits images of one sample per pixel: row 24, column 36 of a 128-column image is element 24 *
// 128 + 36 = 3108. The caller makes sure that the pixel data exists and the position lies inside
// it.
int Pixel(const QevDicomImage& image, int row, int column)
{
    const std::size_t i = static_cast<std::size_t>(row) * image.GetColumns() + column;
    if (image.GetBitsAllocated() == 8)
        return image.GetPixelData()[i];
    // Read unsigned and narrowed to int, which holds the dose values compared here, about 1.25
    // million at most.
    if (image.GetBitsAllocated() == 32)
        return static_cast<int>(reinterpret_cast<const std::uint32_t*>(image.GetPixelData())[i]);
    // The sign matters for 16 bits: 0xFFFF is -1 with pixel representation 1 and 65535 otherwise.
    if (image.GetPixelRepresentation() == 1)
        return reinterpret_cast<const std::int16_t*>(image.GetPixelData())[i];
    return reinterpret_cast<const std::uint16_t*>(image.GetPixelData())[i];
}

int CountFrames(std::shared_ptr<QevDicomImage> image)
{
    int count = 0;
    for (; image; image = image->GetNextFrame())
        ++count;
    return count;
}

// A stored value expected at a place, all three indices counted from zero.
struct KnownPixel
{
    int frame, row, column, value;
};

struct RealFile
{
    const char* name;
    const char* path;
    const char* modality;
    int rows, columns, frames, samples;
    std::vector<KnownPixel> pixels; // published values of the source files
};

class RealFiles : public ::testing::TestWithParam<RealFile>
{
};

TEST_P(RealFiles, LoadWithAttributesAndPixels)
{
    const RealFile& f = GetParam();
    std::shared_ptr<QevDicomPreINFO> header;
    auto image = LoadReal(f.path, &header);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetModality(), f.modality);
    EXPECT_EQ(image->GetRows(), f.rows);
    EXPECT_EQ(image->GetColumns(), f.columns);
    EXPECT_EQ(CountFrames(image), f.frames);
    EXPECT_EQ(image->GetSamplesPerPixel(), f.samples);
    EXPECT_FALSE(image->GetSOPInstanceUID().empty());
    EXPECT_FALSE(header->GetSeriesInstanceUID().empty());
    EXPECT_EQ(header->GetSeriesInstanceUID(), image->GetSeriesInstanceUID());
    // Stops the test at a frame without pixels, before Pixel reads through the pointer below.
    for (auto frame = image; frame; frame = frame->GetNextFrame())
        ASSERT_NE(frame->GetPixelData(), nullptr);
    for (const KnownPixel& p : f.pixels)
    {
        auto frame = Frame(image, p.frame);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(Pixel(*frame, p.row, p.column), p.value) << "frame " << p.frame << " (" << p.row << ", " << p.column << ")";
    }
    // With one sample the range must have been computed, so the minimum cannot lie above the
    // maximum.
    if (f.samples == 1)
        EXPECT_LE(image->GetMinValue(), image->GetMaxValue());
    else
        EXPECT_GT(image->GetMinValue(), image->GetMaxValue()); // colour keeps the start range
}

// Shared by the uncompressed CT and its JPEG lossless, JPEG-LS lossless and RLE copies, so each of
// these decoders must give back the exact values.
const std::vector<KnownPixel> kCtSmall = {{0, 24, 36, 520}, {0, 24, 37, 802}, {0, 24, 39, 1008},
                                          {0, 40, 40, 1138}, {0, 41, 40, 1165}, {0, 44, 40, 1072}};
// Shared by the implicit and the big-endian MR, which shows that bytes are swapped where needed:
// 422 is 0x01A6 and would read as 0xA601 unswapped.
const std::vector<KnownPixel> kMrSmall = {{0, 0, 31, 422}, {0, 0, 33, 361}, {0, 31, 0, 366},
                                          {0, 31, 2, 322}, {0, 63, 61, 1369}, {0, 63, 63, 862}};
// Taken from the first, a middle and the last of ten frames, so that a wrong offset between frames
// shows.
const std::vector<KnownPixel> kEmri = {{0, 0, 31, 206}, {0, 0, 33, 159}, {0, 63, 61, 362}, {4, 31, 0, 37},
                                       {4, 31, 2, 17},  {9, 0, 31, 72},  {9, 63, 63, 147}};

// All of these exceed 65535, so they come out right only if the full 32 bits are read.
const std::vector<KnownPixel> kDose = {{0, 0, 0, 1249000},  {0, 0, 2, 1250000},  {0, 4, 3, 1031000},
                                       {0, 4, 5, 1027000},  {7, 0, 0, 1253000},  {7, 0, 2, 1249000},
                                       {14, 9, 7, 801000},  {14, 9, 9, 799000}};

// An empty pixel list leaves only the attributes, the frame count and the presence of pixels
// checked.
INSTANTIATE_TEST_SUITE_P(
    Files, RealFiles,
    ::testing::Values(RealFile{"CtSmall", "ct/ct_small.dcm", "CT", 128, 128, 1, 1, kCtSmall},
                      RealFile{"Ct512", "ct/ct_512_phantom.dcm", "CT", 512, 512, 1, 1, {}},
                      RealFile{"MrImplicit", "mr/mr_small_implicit.dcm", "MR", 64, 64, 1, 1, kMrSmall},
                      RealFile{"MrBigEndian", "mr/mr_small_bigendian.dcm", "MR", 64, 64, 1, 1, kMrSmall},
                      RealFile{"PetBqml", "pet/pet_bqml_acrin_flt_breast.dcm", "PT", 168, 168, 1, 1, {}},
                      RealFile{"PetGml", "pet/pet_gml_ibsi_sts_002.dcm", "PT", 27, 30, 1, 1, {}},
                      RealFile{"MultiFrame", "multiframe/emri_small_10frames.dcm", "MR", 64, 64, 10, 1, kEmri},
                      RealFile{"Rgb", "color/rgb_face_small.dcm", "OT", 120, 160, 1, 3, {}},
                      RealFile{"JpegLossless", "compressed/ct_small_jpeg_lossless_sv1.dcm", "CT", 128, 128, 1, 1, kCtSmall},
                      RealFile{"JpegLsLossless", "compressed/ct_small_jpegls_lossless.dcm", "CT", 128, 128, 1, 1, kCtSmall},
                      RealFile{"Rle", "compressed/ct_small_rle.dcm", "CT", 128, 128, 1, 1, kCtSmall},
                      RealFile{"JpegExtended", "compressed/mr_small_jpeg_extended.dcm", "MR", 64, 64, 1, 1, {}},
                      RealFile{"JpegLsNearLossless", "compressed/emri_small_jpegls_near_lossless.dcm", "MR", 64, 64, 10, 1, {}},
                      RealFile{"JpegBaselineRgb", "compressed/rgb_face_small_jpeg_baseline.dcm", "OT", 120, 160, 1, 3, {}},
                      RealFile{"Deflated", "compressed/deflate_image_dfl.dcm", "OT", 512, 512, 1, 1, {}},
                      RealFile{"DoseGrid32Bit", "rtdose/rtdose_32bit_15frames.dcm", "RTDOSE", 10, 10, 15, 1, kDose}),
    [](const auto& info) { return std::string(info.param.name); });

// The range is in stored values and the window in scaled ones: a range of 800000 to 1200000 would
// give a width of 0.4 and a center of 1.0.
TEST(RealFilesDetail, DoseGridTakesItsRangeScalingAndAWindowFromThem)
{
    // Before, 32-bit values had no range: the window came out -131070 wide and the grid black.
    auto image = LoadReal("rtdose/rtdose_32bit_15frames.dcm");
    ASSERT_NE(image, nullptr);
    EXPECT_DOUBLE_EQ(image->GetRescaleSlope(), 1e-6); // Dose Grid Scaling
    EXPECT_GE(image->GetMinValue(), 700000.0);
    EXPECT_LE(image->GetMaxValue(), 1300000.0);
    EXPECT_LT(image->GetMinValue(), image->GetMaxValue());
    double width = 0.0;
    double center = 0.0;
    image->GetDefaultWindow(width, center);
    EXPECT_NEAR(width, (image->GetMaxValue() - image->GetMinValue()) * 1e-6, 1e-12);
    EXPECT_GT(width, 0.0);
    EXPECT_NEAR(center, (image->GetMaxValue() + image->GetMinValue()) / 2 * 1e-6, 1e-6);
}

TEST(RealFilesDetail, CtGeometryAndWindow)
{
    auto image = LoadReal("ct/ct_small.dcm");
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->IsGeometryValid());
    EXPECT_TRUE(image->HasImageOrientation());
    EXPECT_FALSE(image->IsInverted());
    // Started at zero, so the check on the width fails if the call leaves it unset.
    double width = 0.0;
    double center = 0.0;
    image->GetDefaultWindow(width, center);
    EXPECT_GT(width, 1.0);
    EXPECT_EQ(image->GetPatientName(), "CompressedSamples^CT1");
}

TEST(RealFilesDetail, PetIsInvertedAndNearLosslessStaysClose)
{
    auto pet = LoadReal("pet/pet_bqml_acrin_flt_breast.dcm");
    ASSERT_NE(pet, nullptr);
    EXPECT_TRUE(pet->IsInverted());

    auto exact = LoadReal("multiframe/emri_small_10frames.dcm");
    auto near = LoadReal("compressed/emri_small_jpegls_near_lossless.dcm");
    ASSERT_NE(exact, nullptr);
    ASSERT_NE(near, nullptr);
    int maxDifference = 0;
    // Walks both chains in step and ends with the shorter one; the table above expects ten frames
    // of each file.
    for (auto a = exact, b = near; a && b; a = a->GetNextFrame(), b = b->GetNextFrame())
        for (int r = 0; r < 64; ++r)
            for (int c = 0; c < 64; ++c)
                maxDifference = std::max(maxDifference, std::abs(Pixel(*a, r, c) - Pixel(*b, r, c)));
    // A difference of zero would mean that the lossy file had not been told apart from the exact
    // one, so the bound of 2 would prove nothing.
    EXPECT_GT(maxDifference, 0);
    EXPECT_LE(maxDifference, 2);
}

TEST(RealFilesDetail, JpegBaselineDecodesLikeTheReferenceDecoder)
{
    auto decoded = LoadReal("compressed/rgb_face_small_jpeg_baseline.dcm");
    auto reference = LoadReal("color/rgb_face_small.dcm");
    ASSERT_NE(decoded, nullptr);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(decoded->GetPhotometricInterpretation(), "RGB");
    // All 57600 bytes must match, which also requires both images to store their samples in the
    // same order.
    EXPECT_EQ(std::memcmp(decoded->GetPixelData(), reference->GetPixelData(), 120 * 160 * 3), 0);
}

TEST(RealFilesDetail, JpegTwoThousandDecodesLikeTheUncompressedFile)
{
    // Asserted before loading, so that a failed registration is reported as such and not as a file
    // that does not load.
    ASSERT_TRUE(RegisterJpeg2000Codecs());
    auto image = LoadReal("compressed/ct_small_j2k_lossless.dcm");
    auto reference = LoadReal("ct/ct_small.dcm");
    ASSERT_NE(image, nullptr);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(image->GetRows(), 128);
    EXPECT_EQ(image->GetModality(), "CT");
    ASSERT_NE(image->GetPixelData(), nullptr);
    EXPECT_EQ(std::memcmp(image->GetPixelData(), reference->GetPixelData(), 128 * 128 * 2), 0);
}

// Here loads means that LoadFile gives an image; its pixels may still be absent.
struct OddFile
{
    const char* name;
    const char* path;
    bool loads;
};

class OddFiles : public ::testing::TestWithParam<OddFile>
{
};

TEST_P(OddFiles, RefusedOrLoadedSafely)
{
    auto image = LoadReal(GetParam().path);
    // Not an assertion that ends the test: PreLoadFile is run on the file whatever LoadFile made
    // of it.
    EXPECT_EQ(image != nullptr, GetParam().loads);
    std::shared_ptr<QevDicomPreINFO> header;
    DicomFileGroups groups;
    // Its result is ignored, since the call only has to come back from such a file.
    PreLoadFile(kData + "/" + GetParam().path, header, groups);
    if (image && image->GetPixelData())
    {
        // The size that the attributes promise for one frame. The first factor is widened before
        // multiplying so that the product is not computed in int, and the division by 8 comes last
        // so that no bits are lost early.
        const std::size_t bytes = static_cast<std::size_t>(image->GetRows()) * image->GetColumns() *
                                  image->GetSamplesPerPixel() * image->GetBitsAllocated() / 8;
        // Volatile keeps the compiler from dropping the reads. If the buffer were shorter than its
        // attributes promise, a memory checker could report the read past its end.
        volatile unsigned sum = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            sum = sum + image->GetPixelData()[i];
    }
}

// The file without a meta header is the one expected to be refused; the truncated and otherwise
// irregular ones still give an image.
INSTANTIATE_TEST_SUITE_P(Files, OddFiles,
                         ::testing::Values(OddFile{"Truncated", "odd/MR_truncated.dcm", true},
                                           OddFile{"NoMetaHeader", "odd/no_meta_CT_small.dcm", false},
                                           OddFile{"MetaWithoutSyntax", "odd/meta_missing_tsyntax.dcm", true},
                                           OddFile{"BadVr", "odd/badVR.dcm", true},
                                           OddFile{"J2kTooShort", "odd/emri_j2k_too_short.dcm", true},
                                           OddFile{"J2kEmbeddedDelimiter", "odd/j2k_embedded_sequence_delimiter.dcm", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RealFilesDetail, DicomDirExpandsToItsImageFiles)
{
    const std::string dicomDir = kData + "/dicomdir/pcir/DICOMDIR";
    std::shared_ptr<QevDicomPreINFO> header;
    DicomFileGroups groups;
    ASSERT_TRUE(PreLoadFile(dicomDir, header, groups));
    std::size_t files = 0;
    for (const auto& group : groups)
    {
        // An empty group would make the calls to front() below undefined.
        ASSERT_FALSE(group.empty());
        for (const std::string& path : group)
        {
            ++files;
            EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
            // Compares the paths up to the last slash: the files of one group lie in one folder.
            EXPECT_EQ(path.substr(0, path.rfind('/')), group.front().substr(0, group.front().rfind('/')));
        }
    }
    EXPECT_EQ(files, 31u);
    // Ends the test before groups[3] is read if there are fewer groups.
    ASSERT_GE(groups.size(), 4u);
    const std::string root = kData + "/dicomdir/pcir/";
    // Compared as whole vectors, so the order of the groups and of the files within them counts,
    // as does the exact spelling of the paths.
    EXPECT_EQ(groups[0], std::vector<std::string>{root + "77654033/CR1/6154"});
    EXPECT_EQ(groups[3], (std::vector<std::string>{root + "77654033/CT2/17106", root + "77654033/CT2/17136",
                                                   root + "77654033/CT2/17166", root + "77654033/CT2/17196"}));
    // One of the listed files is also loaded by itself, to show that an expanded path leads to a
    // readable image.
    EXPECT_NE(LoadReal("dicomdir/pcir/77654033/CT2/17106"), nullptr);
}

} // namespace
