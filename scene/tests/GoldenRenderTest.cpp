#include "dcmtk/config/osconfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "scene/Render2DScene.h"
#include "dicomdata/testsupport/TestImages.h"
#include "scene/tests/SceneTestSupport.h"

// Real images rendered through the whole 2D scene, one view pixel per image pixel, compared with
// the DICOM window computed here from the stored values and rescale that DCMTK reads.

using namespace VornDicomScene;

namespace
{

struct RawImage
{
    int rows = 0, columns = 0, samples = 1, bits = 16, representation = 0;
    double slope = 1.0, intercept = 0.0;
    double windowCenter = 0.0, windowWidth = 0.0;
    std::string photometric;
    std::vector<double> values; // stored values, samples of a pixel next to each other
};

RawImage ReadRaw(const std::string& path)
{
    RawImage raw;
    DcmFileFormat file;
    EXPECT_TRUE(file.loadFile(path.c_str()).good()) << path;
    DcmDataset* ds = file.getDataset();
    Uint16 u = 0;
    ds->findAndGetUint16(DCM_Rows, u);
    raw.rows = u;
    ds->findAndGetUint16(DCM_Columns, u);
    raw.columns = u;
    ds->findAndGetUint16(DCM_SamplesPerPixel, u);
    raw.samples = u;
    ds->findAndGetUint16(DCM_BitsAllocated, u);
    raw.bits = u;
    ds->findAndGetUint16(DCM_PixelRepresentation, u);
    raw.representation = u;
    ds->findAndGetFloat64(DCM_RescaleSlope, raw.slope);
    ds->findAndGetFloat64(DCM_RescaleIntercept, raw.intercept);
    ds->findAndGetFloat64(DCM_WindowCenter, raw.windowCenter);
    ds->findAndGetFloat64(DCM_WindowWidth, raw.windowWidth);
    OFString photometric;
    ds->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    raw.photometric = photometric.c_str();
    const std::size_t count = static_cast<std::size_t>(raw.rows) * raw.columns * raw.samples;
    if (raw.bits == 16)
    {
        const Uint16* words = nullptr;
        EXPECT_TRUE(ds->findAndGetUint16Array(DCM_PixelData, words).good());
        for (std::size_t k = 0; k < count; ++k)
            raw.values.push_back(raw.representation ? static_cast<Sint16>(words[k]) : words[k]);
    }
    else
    {
        const Uint8* bytes = nullptr;
        EXPECT_TRUE(ds->findAndGetUint8Array(DCM_PixelData, bytes).good());
        for (std::size_t k = 0; k < count; ++k)
            raw.values.push_back(bytes[k]);
    }
    return raw;
}

// Renders the file's first frame into a view of the image's size, where every view pixel shows
// one image pixel at its centre, and returns the frame.
std::vector<unsigned char> RenderPixelForPixel(const std::string& path, const double* window, int& width, int& height)
{
    auto image = KastorinTest::LoadImage(path);
    EXPECT_NE(image, nullptr) << path;
    if (!image)
        return {};
    auto series = KastorinTest::MakeSeries({image});
    width = image->GetColumns();
    height = image->GetRows();
    auto scene = std::make_shared<Render2DScene>();
    scene->Initialize();
    scene->Attach(std::make_shared<SceneTest::FrameCounter>());
    scene->SetSeries(series);
    scene->Resize(width, height);
    if (window)
        scene->SetWindow(window[0], window[1]);
    EXPECT_TRUE(scene->Render(true));
    std::vector<unsigned char> frame(static_cast<std::size_t>(width) * height * 4);
    EXPECT_TRUE(scene->GetFrameBuffer(width, height, frame.data()));
    return frame;
}

// Every pixel, the first and last rows and columns included, is the exact window value rounded
// half up.
void ExpectGreyWindow(const std::string& file, const double* userWindow)
{
    const std::string path = std::string(KASTORIN_TESTDATA) + "/scene/" + file;
    const RawImage raw = ReadRaw(path);
    ASSERT_EQ(raw.samples, 1);
    const double width = userWindow ? userWindow[0] : raw.windowWidth;
    const double center = userWindow ? userWindow[1] : raw.windowCenter;
    ASSERT_GT(width, 1.0);
    int w = 0, h = 0;
    const std::vector<unsigned char> frame = RenderPixelForPixel(path, userWindow, w, h);
    ASSERT_EQ(w, raw.columns);
    ASSERT_EQ(h, raw.rows);
    const bool inverted = raw.photometric == "MONOCHROME1";
    int black = 0, white = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const std::size_t k = static_cast<std::size_t>(y) * w + x;
            const double expected = SceneTest::DicomWindow(raw.values[k] * raw.slope + raw.intercept, width, center);
            const unsigned char* p = &frame[k * 4];
            ASSERT_EQ(p[0], p[1]);
            ASSERT_EQ(p[1], p[2]);
            ASSERT_EQ(p[3], 255);
            const int level = inverted ? 255 - p[0] : p[0];
            ASSERT_EQ(level, static_cast<int>(std::floor(expected + 0.5)))
                << file << " pixel " << x << "," << y << " stored " << raw.values[k] << " expected " << expected;
            black += level == 0;
            white += level == 255;
        }
    // The window must cut through the image, or the comparison proves little.
    EXPECT_LT(black + white, w * h) << file;
}

TEST(GoldenRender, CtSliceWithAUserWindow)
{
    const double soft[2] = {400.0, 40.0};
    ExpectGreyWindow("ct_phantom_I150.dcm", soft);
}

TEST(GoldenRender, CtSliceWithItsOwnWindow)
{
    ExpectGreyWindow("ct_phantom_I150.dcm", nullptr);
}

TEST(GoldenRender, Monochrome1RadiographWithRescaleIsInverted)
{
    ExpectGreyWindow("cr_monochrome1_6154.dcm", nullptr);
    const double narrow[2] = {300.0, 1500.0};
    ExpectGreyWindow("cr_monochrome1_6154.dcm", narrow);
}

TEST(GoldenRender, RgbImageKeepsItsColours)
{
    const std::string path = std::string(KASTORIN_TESTDATA) + "/scene/rgb_face_small.dcm";
    const RawImage raw = ReadRaw(path);
    ASSERT_EQ(raw.samples, 3);
    int w = 0, h = 0;
    const std::vector<unsigned char> frame = RenderPixelForPixel(path, nullptr, w, h);
    ASSERT_EQ(w, raw.columns);
    ASSERT_EQ(h, raw.rows);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const std::size_t k = static_cast<std::size_t>(y) * w + x;
            const unsigned char* p = &frame[k * 4];
            ASSERT_EQ(p[0], raw.values[k * 3 + 2]) << x << "," << y; // blue
            ASSERT_EQ(p[1], raw.values[k * 3 + 1]) << x << "," << y; // green
            ASSERT_EQ(p[2], raw.values[k * 3 + 0]) << x << "," << y; // red
            ASSERT_EQ(p[3], 255);
        }
}

TEST(GoldenRender, DoseGridOfThirtyTwoBitsShowsWithTheWindowOfItsRange)
{
    // An RT dose grid: 32-bit unsigned stored values scaled to Gy by Dose Grid Scaling, no stored
    // window. Its default window spans its values (the middle rounded half away from zero).
    const std::string path = std::string(KASTORIN_TESTDATA) + "/rtdose/rtdose_32bit_15frames.dcm";
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    DcmDataset* ds = file.getDataset();
    double scaling = 0.0;
    ASSERT_TRUE(ds->findAndGetFloat64(DCM_DoseGridScaling, scaling).good());
    const Uint16* words = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(ds->findAndGetUint16Array(DCM_PixelData, words, &count).good());
    int w = 0, h = 0;
    const std::vector<unsigned char> frame = RenderPixelForPixel(path, nullptr, w, h);
    ASSERT_EQ(w * h, 100);
    ASSERT_GE(count, 2u * w * h);
    std::vector<double> stored;
    for (int k = 0; k < w * h; ++k) // the first frame; little-endian words, low one first
        stored.push_back(words[2 * k] + 65536.0 * words[2 * k + 1]);
    const double low = *std::min_element(stored.begin(), stored.end());
    const double high = *std::max_element(stored.begin(), stored.end());
    ASSERT_EQ(stored[0], 1249000.0); // a published value of the file
    // In Gy the window is narrower than 1, where the DICOM linear function would make a step of
    // it: it is taken exactly, the band C - W / 2 .. C + W / 2 spread over the grey scale. As a
    // DICOM window of stored values that is width W / slope + 1 and centre C / slope + 0.5.
    const double storedWidth = high - low + 1.0;
    const double storedCenter = std::floor((high + low) / 2 + 0.5) + 0.5;
    int black = 0, white = 0;
    for (int k = 0; k < w * h; ++k)
    {
        const unsigned char* p = &frame[static_cast<std::size_t>(k) * 4];
        ASSERT_EQ(p[0], p[1]);
        ASSERT_EQ(p[1], p[2]);
        const double expected = SceneTest::DicomWindow(stored[k], storedWidth, storedCenter);
        // Gy are a millionth of the stored unit: after the round trip the level may differ by one.
        ASSERT_NEAR(p[0], std::floor(expected + 0.5), 1.0) << "pixel " << k << " stored " << stored[k];
        black += p[0] == 0;
        white += p[0] == 255;
    }
    EXPECT_GE(black, 1);
    EXPECT_GE(white, 1);
    EXPECT_LT(black + white, w * h / 2);
}

} // namespace
