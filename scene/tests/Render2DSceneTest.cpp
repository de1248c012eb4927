/*
 * Renders small synthetic images through a Render2DScene or RenderThumbnail and compares the
 * resulting bytes, quads and coordinates with values worked out by hand. The scene tests mostly go
 * through ShownScene, which brings a scene to the state where it can draw: initialize, attach the
 * observer, give the series, then the size. A test then sets the window, colour table or
 * transform, calls Render and reads pixels back through Frame and At. Frames are tightly packed
 * rows of four bytes in the order blue, green, red, alpha, and the thumbnails share that layout.
 * The remaining scene tests compare coordinate conversions and retained state.
 */
#include "dcmtk/config/osconfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cctype>
#include <random>
#include <set>

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "scene/Render2DScene.h"
#include "scene/RenderThumbnail.h"
#include "dicomdata/testsupport/TestImages.h"
#include "scene/tests/SceneTestSupport.h"

using namespace VornDicomScene;
using SceneTest::FrameCounter;
using KastorinTest::ImageRecipe;
using KastorinTest::MakeImage;
using KastorinTest::MakeSeries;
using VornDicomArithmetic::Matrix3x3;
using VornDicomArithmetic::Vector2D;

namespace
{

// One frame pixel, widened from bytes to int so that a failed comparison prints numbers and not
// characters, and so that tests can subtract channels without wrapping.
struct Bgra
{
    int b, g, r, a;
    bool operator==(const Bgra& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
    bool operator!=(const Bgra& o) const { return !(*this == o); }
};

// GoogleTest finds this operator by argument-dependent lookup and uses it in failure messages, so
// it has to stay in the namespace of Bgra.
std::ostream& operator<<(std::ostream& os, const Bgra& p)
{
    return os << "(" << p.b << "," << p.g << "," << p.r << "," << p.a << ")";
}

const Bgra kBlack{0, 0, 0, 255};
const Bgra kWhite{255, 255, 255, 255};

// A scene with an observer, sized and showing a series, as a cell sets it up.
struct ShownScene
{
    // The scene and the caller both see the same series object, but this struct's own pointer is
    // what keeps it alive when a test passes a temporary, as in MakeSeries({image}).
    ShownScene(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series, int width, int height)
        : series(series)
        , scene(std::make_shared<Render2DScene>())
        , counter(std::make_shared<FrameCounter>())
        , w(width)
        , h(height)
    {
        scene->Initialize();
        scene->Attach(counter);
        scene->SetSeries(series);
        scene->Resize(width, height);
    }

    // Returns a fresh copy of the published frame, so a test can hold one from before a change and
    // compare it with a later one. It does not render; call Render first.
    std::vector<unsigned char> Frame() const
    {
        // The filler differs from the expected colours in these tests: a pixel that was not
        // written would read 205 in all four channels, alpha included, where 255 is expected.
        std::vector<unsigned char> frame(static_cast<std::size_t>(w) * h * 4, 0xCD);
        // An ASSERT macro returns without a value and so cannot be used in a function that returns
        // a vector; EXPECT records the failure and goes on.
        EXPECT_TRUE(scene->GetFrameBuffer(w, h, frame.data()));
        return frame;
    }

    Bgra At(const std::vector<unsigned char>& frame, int x, int y) const
    {
        // Row-major offset without padding: in a view 8 wide, pixel (4, 4) starts at byte (4 * 8 +
        // 4) * 4 = 144. The coordinates are not checked, so x must stay below w and y below h.
        const std::size_t o = (static_cast<std::size_t>(y) * w + x) * 4;
        return {frame[o], frame[o + 1], frame[o + 2], frame[o + 3]};
    }

    std::shared_ptr<QevDatapackage::QevDicomSeries> series; // the scene holds it weakly, as the data tree would
    std::shared_ptr<Render2DScene> scene;
    std::shared_ptr<FrameCounter> counter;
    int w, h;
};

// Rows come before columns, as in DICOM, while views are given as width and height: Constant(512,
// 256, v) is a tall image.
ImageRecipe Constant(int rows, int columns, int value)
{
    ImageRecipe recipe;
    recipe.rows = rows;
    recipe.columns = columns;
    recipe.pixels.assign(static_cast<std::size_t>(rows) * columns, value);
    return recipe;
}

// A palette of 256 entries of three bytes whose channels all differ in course, so a swapped
// channel or a wrong index shows. Entry 0 is (0, 255, 77), and the PET background test expects it
// as blue 0, green 255, red 77.
std::vector<unsigned char> ColourRamp()
{
    std::vector<unsigned char> t(768);
    for (int k = 0; k < 256; ++k)
    {
        t[3 * k] = static_cast<unsigned char>(k);
        t[3 * k + 1] = static_cast<unsigned char>(255 - k);
        t[3 * k + 2] = 77;
    }
    return t;
}

// Takes one side length for both axes, since the quad is square even for an oblong image. The
// expected numbers fit a world in which the image's longer side is 1 and the quad covers the
// central square of the view, before any pan or zoom.
void ExpectQuad(const Quad2D& q, double x0, double y0, double side)
{
    EXPECT_NEAR(q.origin.x, x0, 1e-12);
    EXPECT_NEAR(q.origin.y, y0, 1e-12);
    EXPECT_NEAR(q.xEnd.x, x0 + side, 1e-12);
    EXPECT_NEAR(q.xEnd.y, y0, 1e-12);
    EXPECT_NEAR(q.yEnd.x, x0, 1e-12);
    EXPECT_NEAR(q.yEnd.y, y0 + side, 1e-12);
}

TEST(Render2DScene, SquareImageInAWideViewFillsTheCentralSquare)
{
    auto series = MakeSeries({MakeImage(Constant(512, 512, 1000))});
    ShownScene s(series, 400, 200);
    ExpectQuad(s.scene->GetImageQuad(), -0.5, -0.5, 1.0);
    // The arguments are width, then centre. A window 10 wide around -1000 ends near -995, so the
    // value 1000 is far above it, and the black background stays distinct from the image.
    s.scene->SetWindow(10, -1000); // every pixel above the window: white
    ASSERT_TRUE(s.scene->Render(true));
    const auto frame = s.Frame();
    // Pixel centres 100.5 and 299.5 lie 1.28 image pixels inside the image's edges.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x)
        {
            // The 200 pixel high view leaves a square of 200 columns in the middle: (400 - 200) /
            // 2 = 100 is its first column and 299 its last.
            const bool inside = x >= 100 && x < 300;
            ASSERT_EQ(s.At(frame, x, y), inside ? kWhite : kBlack) << x << "," << y;
        }
}

TEST(Render2DScene, TallImageInATallViewFillsTheWholeHeight)
{
    auto series = MakeSeries({MakeImage(Constant(512, 256, 1000))});
    ShownScene s(series, 200, 400);
    // The 256 columns are half of the 512 rows, so the image is 0.5 wide in the world. The view's
    // shorter side of 200 pixels spans exactly that, hence a quad from -0.25 to 0.25.
    ExpectQuad(s.scene->GetImageQuad(), -0.25, -0.25, 0.5);
    s.scene->SetWindow(10, -1000);
    ASSERT_TRUE(s.scene->Render(true));
    const auto frame = s.Frame();
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(s.At(frame, x, y), kWhite) << x << "," << y;
}

// Image pixel coordinates of the world point that a view point shows.
Vector2D ViewToImage(const ShownScene& s, const QevDatapackage::QevDicomImage& image, double x, double y)
{
    // The image matrix leads from image pixels to the world, so its inverse finishes the way from
    // view to world to image.
    return image.GetImageMatrix().Inverse().TransformPoint(s.scene->ViewToWorld(Vector2D(x, y)));
}

TEST(Render2DScene, OneViewPixelPerImagePixelShowsEveryPixelAtItsCentre)
{
    // 7 x 5 distinct values; window 256 / 128 maps each value to itself.
    ImageRecipe recipe = Constant(5, 7, 0);
    // The factor 37 is odd and so shares no divisor with 256; the 35 values cannot repeat, and a
    // pixel drawn in the wrong place gives a wrong value.
    for (int k = 0; k < 35; ++k)
        recipe.pixels[k] = (k * 37 + 11) % 256;
    auto image = MakeImage(recipe);
    ShownScene s(MakeSeries({image}), 7, 5);
    // The DICOM window function is ((v - (centre - 0.5)) / (width - 1) + 0.5) * 255. With 256 and
    // 128 that is ((v - 127.5) / 255 + 0.5) * 255 = v, so levels can be compared with stored
    // values directly.
    s.scene->SetWindow(256, 128);
    ASSERT_TRUE(s.scene->Render(true));
    const auto frame = s.Frame();
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
        {
            const int v = recipe.pixels[static_cast<std::size_t>(y) * 7 + x];
            // The parentheses around the braced Bgra are needed: the preprocessor would otherwise
            // take its commas as separators between macro arguments.
            ASSERT_EQ(s.At(frame, x, y), (Bgra{v, v, v, 255})) << x << "," << y;
            // The mouse (whole view coordinates at pixel centres) picks that pixel's centre, and
            // the graphics draw it there.
            const Vector2D centre = ViewToImage(s, *image, x, y);
            EXPECT_NEAR(centre.x, x, 1e-9);
            EXPECT_NEAR(centre.y, y, 1e-9);
            const Vector2D back = s.scene->WorldToView(image->GetImageMatrix().TransformPoint(Vector2D(x, y)));
            EXPECT_NEAR(back.x, x, 1e-9);
            EXPECT_NEAR(back.y, y, 1e-9);
        }
}

TEST(Render2DScene, ZoomTwoGivesEachImagePixelATwoByTwoBlockCentredOnIt)
{
    // v = 40 + 10 x + 30 y on 4 x 3 pixels: bilinear samples of it are exact.
    ImageRecipe recipe = Constant(3, 4, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            recipe.pixels[static_cast<std::size_t>(y) * 4 + x] = 40 + 10 * x + 30 * y;
    auto image = MakeImage(recipe);
    ShownScene s(MakeSeries({image}), 8, 6);
    s.scene->SetWindow(256, 128);
    ASSERT_TRUE(s.scene->Render(true));
    const auto frame = s.Frame();
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 8; ++i)
        {
            // The centre of view pixel i lies at image x = (i + 0.5) / 2 - 0.5; the first half pixel
            // is extrapolated, the last column and row repeat.
            const double px = (i + 0.5) / 2 - 0.5;
            const double py = (j + 0.5) / 2 - 0.5;
            // At i = 0, j = 0 both positions are -0.25, giving 40 - 2.5 - 7.5 = 30, below the
            // smallest stored value of 40. At i = 7, j = 0 the column is capped at 3, giving 40 +
            // 30 - 7.5 = 62.5, which the added half turns into 63.
            const int v = static_cast<int>(std::floor(40 + 10 * std::min(px, 3.0) + 30 * std::min(py, 2.0) + 0.5));
            ASSERT_EQ(s.At(frame, i, j), (Bgra{v, v, v, 255})) << i << "," << j;
            // Picking the view pixel finds the point drawn there.
            const Vector2D picked = ViewToImage(s, *image, i, j);
            EXPECT_NEAR(picked.x, px, 1e-9);
            EXPECT_NEAR(picked.y, py, 1e-9);
        }
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
        {
            // The middle of the block, between its four view pixels.
            const Vector2D centre = ViewToImage(s, *image, 2 * x + 0.5, 2 * y + 0.5);
            EXPECT_NEAR(centre.x, x, 1e-9);
            EXPECT_NEAR(centre.y, y, 1e-9);
        }
}

TEST(Render2DScene, SixteenBitColourIsScaledFromTheDepthItsSamplesReach)
{
    // The samples are listed in stored order, red first, and the expected pixels in frame order,
    // blue first, so the two lists run in opposite directions within a pixel.
    struct Case
    {
        const char* name;
        std::vector<int> rgb;       // 3 x 2 pixels, red, green, blue
        std::vector<Bgra> expected; // blue, green, red, alpha
    };
    // Each set holds its own largest sample, which settles the scale for the whole image, and
    // values next to a rounding step. In 12 bits, 8 * 255 / 4095 = 0.498 gives 0 and 9 gives 0.56,
    // so 1; in 16 bits, 128 / 257 gives 0 and 129 / 257 gives 1.
    const Case cases[] = {
        // 12-bit samples (the largest is 4095): v * 255 / 4095, rounded.
        {"Twelve",
         {4095, 2048, 0, 16, 1000, 3000, 4000, 4094, 33, 8, 9, 2047, 1234, 0, 4095, 2, 3000, 100},
         {{0, 128, 255, 255}, {187, 62, 1, 255}, {2, 255, 249, 255}, {127, 1, 0, 255}, {255, 0, 77, 255},
          {6, 187, 0, 255}}},
        // Full 16 bits: v / 257, rounded.
        {"Sixteen",
         {65535, 32896, 257, 128, 50000, 0, 129, 385, 65278, 0, 0, 0, 1000, 2000, 3000, 40000, 20000, 10000},
         {{1, 128, 255, 255}, {0, 195, 0, 255}, {254, 1, 1, 255}, {0, 0, 0, 255}, {12, 8, 4, 255},
          {39, 78, 156, 255}}},
        // Byte values stored in 16 bits stay as they are.
        {"Eight",
         {200, 100, 50, 255, 0, 1, 10, 20, 30, 0, 0, 0, 1, 2, 3, 254, 128, 127},
         {{50, 100, 200, 255}, {1, 0, 255, 255}, {30, 20, 10, 255}, {0, 0, 0, 255}, {3, 2, 1, 255},
          {127, 128, 254, 255}}},
    };
    for (const Case& c : cases)
    {
        ImageRecipe recipe;
        recipe.rows = 2;
        recipe.columns = 3;
        recipe.samplesPerPixel = 3;
        recipe.photometric = "RGB";
        recipe.pixels = c.rgb;
        auto image = MakeImage(recipe);
        ASSERT_NE(image, nullptr);
        // The test sets no window, so the expected bytes rest on the depth scaling alone.
        ShownScene s(MakeSeries({image}), 3, 2); // one view pixel per image pixel
        ASSERT_TRUE(s.scene->Render(true));
        const auto frame = s.Frame();
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(s.At(frame, k % 3, k / 3), c.expected[k]) << c.name << " pixel " << k;
    }

    // The thumbnail of a one-pixel image is that pixel everywhere.
    ImageRecipe one;
    one.rows = one.columns = 1;
    one.samplesPerPixel = 3;
    one.photometric = "RGB";
    one.pixels = {4095, 2048, 16};
    std::vector<unsigned char> thumb(kThumbnailSize * kThumbnailSize * 4, 0);
    ASSERT_TRUE(RenderThumbnail(MakeImage(one), thumb.data()));
    for (std::size_t o = 0; o < thumb.size(); o += 4)
        ASSERT_EQ((Bgra{thumb[o], thumb[o + 1], thumb[o + 2], thumb[o + 3]}), (Bgra{1, 128, 255, 255})) << o / 4;
}

TEST(Render2DScene, NegativeRescaleSlopeShowsEachRescaledValueAsTheWindowSays)
{
    // Stored 0 .. 255 on 16 x 16 pixels; every view pixel shows one image pixel.
    ImageRecipe recipe = Constant(16, 16, 0);
    for (int k = 0; k < 256; ++k)
        recipe.pixels[k] = k;
    struct Case
    {
        double slope;
        double intercept;
        double width, center;
    };
    // With slope -1 the rescaled values run from 0 down to -255, and the centres are negative to
    // meet them. The widths include 1 and 0.5, where the ramp shrinks to a step. The last case is
    // the mirror image of the one with slope -2.5: values, intercept and centre change sign.
    const Case cases[] = {
        {-1, 0, 100, -60},     {-1, 0, 41, -128},     {-1, 0, 1, -30},      {-1, 0, 2000, 0},
        {-1, 0, 0.5, -77},     {-2.5, 100, 301, -150}, {-0.25, -7, 20, -30}, {2.5, -100, 301, 150},
    };
    for (const Case& c : cases)
    {
        recipe.slope = c.slope;
        recipe.intercept = c.intercept;
        auto image = MakeImage(recipe);
        ShownScene s(MakeSeries({image}), 16, 16);
        s.scene->SetWindow(c.width, c.center);
        ASSERT_TRUE(s.scene->Render(true));
        const auto frame = s.Frame();
        const double m = c.slope, b = c.intercept;
        std::set<int> levels;
        for (int k = 0; k < 256; ++k)
        {
            // The window is applied to the rescaled value, not the stored one. The result is kept
            // unrounded so that the distance to the next rounding step can be measured below.
            const double z = SceneTest::DicomWindow(k * m + b, c.width, c.center);
            const double rounded = std::floor(z + 0.5);
            const int level = s.At(frame, k % 16, k / 16).g;
            // Only a value within a hair of a half may round either way.
            if (std::fabs(z + 0.5 - std::round(z + 0.5)) < 1e-9)
                EXPECT_LE(std::fabs(level - z), 0.5 + 1e-9) << c.slope << " " << c.width << " stored " << k;
            else
                EXPECT_EQ(level, static_cast<int>(rounded)) << c.slope << " " << c.width << " stored " << k;
            levels.insert(level);
        }
        // Guards the loop above: if the window missed the values altogether, a single level would
        // come out and the comparison would say little about the slope.
        EXPECT_GT(levels.size(), 1u) << "the window must cut through the values";
    }
}

TEST(Render2DScene, WindowIsTheImagesUntilSetThenTheUsers)
{
    ImageRecipe withWindow = Constant(4, 4, 10);
    withWindow.windowCenter = 40;
    withWindow.windowWidth = 400;
    withWindow.instanceNumber = 1;
    ImageRecipe computed = Constant(4, 4, 10);
    computed.pixels[3] = 30; // range 10..30, slope 2, intercept -5: centre 20 * 2 - 5, width 40
    computed.slope = 2;
    computed.intercept = -5;
    computed.instanceNumber = 2;
    auto series = MakeSeries({MakeImage(withWindow), MakeImage(computed)});
    ShownScene s(series, 8, 8);

    double width = 0, center = 0;
    ASSERT_TRUE(s.scene->GetWindow(width, center));
    EXPECT_DOUBLE_EQ(width, 400);
    EXPECT_DOUBLE_EQ(center, 40);
    s.scene->SetImageIndex(1);
    ASSERT_TRUE(s.scene->GetWindow(width, center));
    EXPECT_DOUBLE_EQ(width, 40);
    EXPECT_DOUBLE_EQ(center, 35);

    s.scene->SetImageIndex(2); // one past the last image
    // Marker values: a refused GetWindow has to leave the caller's width as it was.
    width = center = -7;
    EXPECT_FALSE(s.scene->GetWindow(width, center));
    EXPECT_EQ(width, -7);

    ASSERT_TRUE(s.scene->SetWindow(2000, 500));
    // Index 2 has no image, yet the window is available now: one set by the user belongs to the
    // scene and does not depend on the image shown.
    for (int index : {0, 1, 2})
    {
        s.scene->SetImageIndex(index);
        ASSERT_TRUE(s.scene->GetWindow(width, center));
        EXPECT_DOUBLE_EQ(width, 2000);
        EXPECT_DOUBLE_EQ(center, 500);
    }
}

TEST(Render2DScene, MissingImageKeepsThePublishedFrame)
{
    auto series = MakeSeries({MakeImage(Constant(4, 4, 100))});
    ShownScene s(series, 8, 8);
    s.scene->SetWindow(10, -1000);
    ASSERT_TRUE(s.scene->Render(true));
    const auto before = s.Frame();
    EXPECT_EQ(s.At(before, 4, 4), kWhite);

    // The series holds a single image, so index 1 points past its end. Render still returns true;
    // the evidence that nothing was drawn is the unchanged frame.
    s.scene->SetImageIndex(1);
    s.scene->SetWindow(10, 5000); // would turn the image black
    ASSERT_TRUE(s.scene->Render(true));
    EXPECT_EQ(s.Frame(), before);
    // Two calls of Render make two frames. Setting up the scene and changing the window or index
    // therefore must not announce any.
    EXPECT_EQ(s.counter->frames, 2); // the failed frame is still announced

    // The series gone: nothing drawn either.
    s.scene->SetImageIndex(0);
    // Both the test and ShownScene own the series. Both pointers have to go before the scene's
    // weak reference expires.
    series.reset();
    s.series.reset();
    ASSERT_TRUE(s.scene->Render(true));
    EXPECT_EQ(s.Frame(), before);
}

TEST(Render2DScene, SingularTransformIsRefused)
{
    auto series = MakeSeries({MakeImage(Constant(4, 4, 0))});
    ShownScene s(series, 8, 8);
    // Elements not assigned keep the identity's values. Elements 0 and 1 are the image of the x
    // axis, 3 and 4 that of the y axis, 6 and 7 the shift. This one is a quarter turn with
    // determinant 0 * 0 - 1 * -1 = 1.
    Matrix3x3 turn;
    turn[0] = 0;
    turn[1] = 1;
    turn[3] = -1;
    turn[4] = 0;
    ASSERT_TRUE(s.scene->SetTransform(turn));
    Matrix3x3 tiny;
    tiny[0] = 1e-8;
    tiny[4] = 1e-8; // determinant 1e-16
    EXPECT_FALSE(s.scene->SetTransform(tiny));
    // A refused matrix must leave the earlier one in place. The elements are compared exactly,
    // because keeping a matrix involves no arithmetic.
    const Matrix3x3 kept = s.scene->GetViewTransform();
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(kept[k], turn[k]);
}

TEST(Render2DScene, ViewToWorldAndBackIsTheIdentity)
{
    auto series = MakeSeries({MakeImage(Constant(6, 9, 0))});
    ShownScene s(series, 317, 203);
    // The fixed seed makes the same sequence of transforms on each run, so a failure can be
    // repeated.
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Matrix3x3 v;
    for (int step = 0; step < 50; ++step)
    {
        // Pan, zoom about a point, rotate and sometimes mirror, as the cell composes them.
        Matrix3x3 m;
        // The zoom factor lies between 1/e and e. Steps 3, 10, 17 and so on mirror the x axis,
        // which makes the determinant of that step negative; a check on the sign instead of the
        // size would refuse it.
        const double a = u(rng) * 3.0, k = std::exp(u(rng)), mirror = (step % 7 == 3) ? -1.0 : 1.0;
        m[0] = k * std::cos(a) * mirror;
        m[1] = k * std::sin(a) * mirror;
        m[3] = -k * std::sin(a);
        m[4] = k * std::cos(a);
        m[6] = u(rng);
        m[7] = u(rng);
        // The new step is multiplied from the left onto what has gathered so far, so errors add up
        // over the 50 steps as they would in a long session.
        v = m * v;
        ASSERT_TRUE(s.scene->SetTransform(v));
        for (int p = 0; p < 5; ++p)
        {
            // The points reach from -250 to 550 and from -200 to 400, well outside the 317 x 203
            // view, since conversions have to hold there too.
            const Vector2D view(u(rng) * 400 + 150, u(rng) * 300 + 100);
            const Vector2D back = s.scene->WorldToView(s.scene->ViewToWorld(view));
            EXPECT_NEAR(back.x, view.x, 1e-7);
            EXPECT_NEAR(back.y, view.y, 1e-7);
        }
        // Pixel centres run from 0 to 316 and from 0 to 202, so the middle of the view is (158,
        // 101), not half of its width and height.
        const Vector2D centre = s.scene->ViewToWorld(Vector2D(316 / 2.0, 202 / 2.0));
        EXPECT_NEAR(s.scene->GetImageCenter().x, centre.x, 1e-12);
        EXPECT_NEAR(s.scene->GetImageCenter().y, centre.y, 1e-12);
    }
}

TEST(Render2DScene, ConversionsWithoutASizeStayFinite)
{
    // Built without ShownScene, because that would call Resize. With no size and no series, a
    // scale derived from the view's width or height would divide by zero and yield infinity or
    // NaN.
    auto scene = std::make_shared<Render2DScene>();
    scene->Initialize();
    const Vector2D w = scene->ViewToWorld(Vector2D(10, 10));
    const Vector2D v = scene->WorldToView(Vector2D(0.1, 0.2));
    EXPECT_TRUE(std::isfinite(w.x) && std::isfinite(w.y));
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
}

TEST(Render2DScene, BackgroundOfPetIsTheColourOfItsSmallestValue)
{
    const std::vector<unsigned char> table = ColourRamp();
    // CT is the control: with the same image, table and window its background stays black, so the
    // colour must come from the modality.
    for (const char* modality : {"PT", "CT"})
    {
        ImageRecipe recipe = Constant(4, 4, 100);
        recipe.modality = modality;
        auto series = MakeSeries({MakeImage(recipe)});
        ShownScene s(series, 8, 4); // the image fills columns 2 to 5
        s.scene->SetColorTable(table.data());
        s.scene->SetWindow(10, 1000); // the smallest value lies below the window
        ASSERT_TRUE(s.scene->Render(true));
        // The pixel value 100 lies below a window 10 wide around 1000 and so takes palette entry
        // 0. The modality is turned into a std::string because comparing the two char pointers
        // would not compare the text.
        const Bgra expected = std::string(modality) == "PT" ? Bgra{0, 255, 77, 255} : kBlack;
        EXPECT_EQ(s.At(s.Frame(), 0, 2), expected) << modality;

        // Without a table of its own the PET's default palette is the inverted grey.
        s.scene->SetColorTable(nullptr);
        ASSERT_TRUE(s.scene->Render(true));
        EXPECT_EQ(s.At(s.Frame(), 0, 2), std::string(modality) == "PT" ? kWhite : kBlack) << modality;
    }
}

TEST(Render2DScene, SetSeriesKeepsTheViewStateAndResetRestoresIt)
{
    auto first = MakeSeries({MakeImage(Constant(4, 4, 0))});
    auto second = MakeSeries({MakeImage(Constant(4, 8, 0))});
    ShownScene s(first, 20, 10);
    const std::vector<unsigned char> table = ColourRamp();
    s.scene->SetColorTable(table.data());
    s.scene->SetWindow(123, 45);
    Matrix3x3 v;
    v[6] = 0.25;
    ASSERT_TRUE(s.scene->SetTransform(v));
    s.scene->SetImageIndex(0);

    // The local variable second has to outlive the checks below: ShownScene still owns the first
    // series, and the scene does not keep the new one alive.
    s.scene->SetSeries(second);
    EXPECT_EQ(s.scene->GetSeries(), second);
    ASSERT_NE(s.scene->GetColorTable(), nullptr);
    // Byte 3 starts entry 1 of the ramp, whose first channel is 1, so this tells the ramp from a
    // plain grey or zeroed table.
    EXPECT_EQ(s.scene->GetColorTable()[3], 1);
    double width = 0, center = 0;
    ASSERT_TRUE(s.scene->GetWindow(width, center));
    EXPECT_DOUBLE_EQ(width, 123);
    EXPECT_DOUBLE_EQ(s.scene->GetViewTransform()[6], 0.25);
    // The image is 8 columns by 4 rows, so its height is 0.5 of its width, and the view's 10 pixel
    // side spans it. The pan of 0.25 does not show here: the quad leaves the view transform out.
    ExpectQuad(s.scene->GetImageQuad(), -0.25, -0.25, 0.5); // refitted to the new, wide image

    s.scene->Reset();
    EXPECT_EQ(s.scene->GetSeries(), nullptr);
    EXPECT_EQ(s.scene->GetColorTable(), nullptr);
    EXPECT_FALSE(s.scene->GetWindow(width, center));
    EXPECT_DOUBLE_EQ(s.scene->GetViewTransform()[6], 0.0);
    EXPECT_EQ(s.scene->GetImageIndex(), 0);
    // With no series left to fit, the quad falls back to the unit square.
    ExpectQuad(s.scene->GetImageQuad(), -0.5, -0.5, 1.0);
}

TEST(Render2DScene, TransformFromQuad)
{
    auto series = MakeSeries({MakeImage(Constant(4, 4, 0))});
    ShownScene s(series, 10, 10);
    // Half the image quad's x edge: zoom 2, scale 0.5, no turn, no shift.
    ASSERT_TRUE(s.scene->SetTransformFromQuad(
        {Vector2D(-0.25, -0.25), Vector2D(0.25, -0.25), Vector2D(0.25, 0.25), Vector2D(-0.25, 0.25)}));
    EXPECT_DOUBLE_EQ(s.scene->GetZoomFactor(), 2.0);
    Matrix3x3 v = s.scene->GetViewTransform();
    EXPECT_NEAR(v[0], 0.5, 1e-15);
    EXPECT_NEAR(v[1], 0.0, 1e-15);
    EXPECT_NEAR(v[3], 0.0, 1e-15);
    EXPECT_NEAR(v[4], 0.5, 1e-15);
    EXPECT_NEAR(v[6], 0.0, 1e-15);

    // A quad turned a quarter towards +y and moved by (1, 2): the view shows it.
    ASSERT_TRUE(s.scene->SetTransformFromQuad(
        {Vector2D(1.5, 1.5), Vector2D(1.5, 2.5), Vector2D(0.5, 2.5), Vector2D(0.5, 1.5)}));
    EXPECT_DOUBLE_EQ(s.scene->GetZoomFactor(), 1.0);
    // The view's corners lie half a pixel out from its corner pixels' centres.
    const Vector2D topLeft = s.scene->ViewToWorld(Vector2D(-0.5, -0.5));
    EXPECT_NEAR(topLeft.x, 1.5, 1e-12);
    EXPECT_NEAR(topLeft.y, 1.5, 1e-12);
    const Vector2D topRight = s.scene->ViewToWorld(Vector2D(9.5, -0.5));
    EXPECT_NEAR(topRight.x, 1.5, 1e-12);
    EXPECT_NEAR(topRight.y, 2.5, 1e-12);

    // A collapsed quad is refused and changes nothing.
    v = s.scene->GetViewTransform();
    EXPECT_FALSE(s.scene->SetTransformFromQuad({Vector2D(1, 1), Vector2D(1, 1), Vector2D(1, 1), Vector2D(1, 1)}));
    EXPECT_DOUBLE_EQ(s.scene->GetZoomFactor(), 1.0);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(s.scene->GetViewTransform()[k], v[k]);
}

TEST(Render2DScene, RenderWritesItsDurationToStandardOutput)
{
    auto series = MakeSeries({MakeImage(Constant(4, 4, 0))});
    ShownScene s(series, 8, 8);
    // Capturing starts after the scene is set up, so the text comes from Render alone, and it is
    // ended before the checks so that their messages reach the console.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(s.scene->Render(true));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string prefix = "Run Render 2D\xEF\xBC\x9A"; // full-width colon, UTF-8
    const std::size_t at = out.find(prefix);
    ASSERT_NE(at, std::string::npos) << out;
    std::size_t end = at + prefix.size();
    // The duration varies from run to run, so the digits are skipped and not compared. The cast is
    // needed because isdigit is undefined for negative char values, which UTF-8 bytes can be.
    while (end < out.size() && std::isdigit(static_cast<unsigned char>(out[end])))
        ++end;
    EXPECT_GT(end, at + prefix.size()) << out;
    EXPECT_EQ(out.substr(end, 3), "ms\n") << out;
}

// A slope of 0 taken literally would turn all stored values into the intercept and show a flat
// image; the frame has to equal that of the unscaled image byte for byte.
TEST(Render2DScene, ZeroRescaleSlopeDrawsLikeSlopeOne)
{
    ImageRecipe recipe = Constant(4, 4, 0);
    for (int k = 0; k < 16; ++k)
        recipe.pixels[k] = k * 10;
    ImageRecipe zero = recipe;
    zero.slope = 0;
    ShownScene one(MakeSeries({MakeImage(recipe)}), 9, 9);
    ShownScene broken(MakeSeries({MakeImage(zero)}), 9, 9);
    for (ShownScene* s : {&one, &broken})
    {
        s->scene->SetWindow(100, 60);
        ASSERT_TRUE(s->scene->Render(true));
    }
    EXPECT_EQ(one.Frame(), broken.Frame());
    EXPECT_EQ(one.At(one.Frame(), 4, 4).a, 255);
    // Two empty frames would also be equal, so one pixel is looked at. View pixel 4 lies at image
    // position 4.5 * 4 / 9 - 0.5 = 1.5 on both axes, between the values 50, 60, 90 and 100, inside
    // the window.
    EXPECT_NE(one.At(one.Frame(), 4, 4), kBlack);
}

// 8 x 8 image of 100 with an overlay plane of the given size whose bytes hold `fill`, and the bit
// of column 2, row 3 set when it is stored.
ImageRecipe WithOverlay(int overlayRows, int overlayColumns, std::size_t bytes, unsigned char fill = 0)
{
    ImageRecipe recipe = Constant(8, 8, 100);
    ImageRecipe::Overlay overlay;
    overlay.rows = overlayRows;
    overlay.columns = overlayColumns;
    overlay.bits.assign(bytes, fill);
    // Overlay bits run on from row to row without padding, lowest bit first in a byte. With 8
    // columns the bit is 3 * 8 + 2 = 26, that is bit 2 of byte 3; with 64 columns it is 194, in
    // byte 24, which an 8 byte plane does not have.
    const std::size_t bit = 3 * static_cast<std::size_t>(overlayColumns) + 2;
    if (bit / 8 < bytes)
        overlay.bits[bit / 8] |= static_cast<unsigned char>(1u << (bit % 8));
    recipe.overlay = overlay;
    return recipe;
}

TEST(Render2DScene, OverlayIsDrawnOverTheImage)
{
    // Image, overlay and view are all 8 x 8, so column 2, row 3 of the overlay is view pixel (2,
    // 3). Pixel (5, 5) has its bit clear and must keep the image's grey.
    ShownScene s(MakeSeries({MakeImage(WithOverlay(8, 8, 8))}), 8, 8);
    s.scene->SetWindow(256, 128);
    ASSERT_TRUE(s.scene->Render(true));
    const auto frame = s.Frame();
    EXPECT_EQ(s.At(frame, 2, 3), (Bgra{59, 197, 0, 255}));
    EXPECT_EQ(s.At(frame, 5, 5), (Bgra{100, 100, 100, 255}));
}

TEST(Render2DScene, OverlayShorterThanItsSizeIsNotRead)
{
    // 64 x 64 bits claimed, 8 bytes stored: the plane is ignored, the image still drawn.
    ShownScene s(MakeSeries({MakeImage(WithOverlay(64, 64, 8, 0xFF))}), 8, 8);
    s.scene->SetWindow(256, 128);
    ASSERT_TRUE(s.scene->Render(true));
    const auto frame = s.Frame();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(s.At(frame, x, y), (Bgra{100, 100, 100, 255})) << x << "," << y;
}

TEST(Render2DScene, FlatViewDrawsNoOverlay)
{
    // Every overlay bit set; an 8 x 2 view shows the image in its central 2 x 2 pixels, four image
    // pixels to a view pixel.
    ShownScene s(MakeSeries({MakeImage(WithOverlay(8, 8, 8, 0xFF))}), 8, 2);
    s.scene->SetWindow(256, 128);
    ASSERT_TRUE(s.scene->Render(true));
    const auto frame = s.Frame();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(s.At(frame, x, y), (x == 3 || x == 4 ? Bgra{100, 100, 100, 255} : kBlack)) << x << "," << y;
}

// --- Thumbnails ---------------------------------------------------------------------------------

Bgra ThumbAt(const std::vector<unsigned char>& t, int x, int y)
{
    const std::size_t o = (static_cast<std::size_t>(y) * kThumbnailSize + x) * 4;
    return {t[o], t[o + 1], t[o + 2], t[o + 3]};
}

// Body weight 70 kg, 370 MBq injected at the series time (no decay), Bq/ml: SUV 10 is stored
// 10 * 370e6 / 70000 = 52857.14.
void AddPetSuvAttributes(ImageRecipe& recipe)
{
    recipe.modality = "PT";
    recipe.suv = ImageRecipe::Suv();
    recipe.seriesDate = recipe.acquisitionDate = "20200101";
    recipe.seriesTime = recipe.acquisitionTime = "100000";
}

TEST(RenderThumbnail, PetWithBodyWeightSuvShowsSuvZeroToTen)
{
    ImageRecipe recipe = Constant(4, 4, 20000); // SUV 3.78: index 255 * 20000 / 52857 = 96.5
    AddPetSuvAttributes(recipe);
    auto image = MakeImage(recipe);
    // RenderThumbnail is handed just the image, but the SUV calculator comes with the series, so
    // the series is kept in a variable until the thumbnail is done.
    auto series = MakeSeries({image});
    std::vector<unsigned char> thumb(kThumbnailSize * kThumbnailSize * 4, 0);
    ASSERT_TRUE(RenderThumbnail(image, thumb.data()));
    const Bgra centre = ThumbAt(thumb, 47, 47);
    // The index falls halfway between two whole numbers, so 158 and 159 are both accepted around
    // 158.5.
    EXPECT_NEAR(centre.b, 255 - 96.5, 1.0); // inverted grey
    EXPECT_EQ(centre.b, centre.g);
    EXPECT_EQ(centre.a, 255);

    // Without units the calculator cannot give SUV: the window covers minimum to maximum, and a
    // flat image sits at its lower edge.
    recipe.edit = [](DcmDataset& ds) { ds.findAndDeleteElement(DCM_Units); };
    auto plain = MakeImage(recipe);
    auto plainSeries = MakeSeries({plain});
    ASSERT_TRUE(RenderThumbnail(plain, thumb.data()));
    // Minimum and maximum are equal here, so the pixels take the lowest index, which the inverted
    // grey shows as white.
    EXPECT_EQ(ThumbAt(thumb, 47, 47), kWhite);
}

TEST(RenderThumbnail, PetWithoutCalculatorCoversItsRange)
{
    ImageRecipe recipe = Constant(4, 4, 100);
    recipe.pixels[15] = 300; // the maximum in the last pixel
    recipe.modality = "PT";
    auto image = MakeImage(recipe); // no series, so no calculator
    std::vector<unsigned char> thumb(kThumbnailSize * kThumbnailSize * 4, 0);
    ASSERT_TRUE(RenderThumbnail(image, thumb.data()));
    // One image pixel covers 24 thumbnail pixels. Position 12 maps to 12.5 / 24 - 0.5 = 0.02,
    // practically the centre of the first pixel; position 94 maps to 3.44, past the centre of the
    // last one, where its value repeats.
    EXPECT_EQ(ThumbAt(thumb, 12, 12), kWhite); // the minimum, inverted
    EXPECT_EQ(ThumbAt(thumb, 94, 94), kBlack); // the maximum
    EXPECT_EQ(ThumbAt(thumb, 0, 0), kWhite);   // background: the colour of the minimum
}

TEST(RenderThumbnail, CtUsesItsDefaultWindowAndFitsTheImage)
{
    ImageRecipe recipe = Constant(2, 4, 1000); // wide: rows 24 to 71 of the thumbnail
    recipe.windowCenter = 0;
    recipe.windowWidth = 10;
    auto image = MakeImage(recipe);
    std::vector<unsigned char> thumb(kThumbnailSize * kThumbnailSize * 4, 0);
    ASSERT_TRUE(RenderThumbnail(image, thumb.data()));
    // Four columns across the thumbnail make 24 thumbnail pixels per image pixel, so the two rows
    // take 48 of them. Row 47 is inside the image, rows 10 and 85 are in the black bars above and
    // below.
    EXPECT_EQ(ThumbAt(thumb, 47, 47), kWhite);
    EXPECT_EQ(ThumbAt(thumb, 47, 10), kBlack);
    EXPECT_EQ(ThumbAt(thumb, 47, 85), kBlack);
}

TEST(RenderThumbnail, ImageOfTheThumbnailsSizeShowsEveryPixelAtItsCentre)
{
    ImageRecipe recipe = Constant(kThumbnailSize, kThumbnailSize, 0);
    for (int y = 0; y < kThumbnailSize; ++y)
        for (int x = 0; x < kThumbnailSize; ++x)
            recipe.pixels[static_cast<std::size_t>(y) * kThumbnailSize + x] = (7 * x + 13 * y) % 256;
    recipe.windowCenter = 128; // each value shows as itself
    recipe.windowWidth = 256;
    std::vector<unsigned char> thumb(kThumbnailSize * kThumbnailSize * 4, 0);
    ASSERT_TRUE(RenderThumbnail(MakeImage(recipe), thumb.data()));
    for (int y = 0; y < kThumbnailSize; ++y)
        for (int x = 0; x < kThumbnailSize; ++x)
        {
            const int v = (7 * x + 13 * y) % 256;
            ASSERT_EQ(ThumbAt(thumb, x, y), (Bgra{v, v, v, 255})) << x << "," << y;
        }
}

TEST(RenderThumbnail, ImageWithoutPixelsIsRefused)
{
    ImageRecipe recipe = Constant(4, 4, 0);
    recipe.withPixelData = false;
    auto image = MakeImage(recipe);
    ASSERT_NE(image, nullptr);
    // A recognisable filler: after both refusals the buffer has to be unchanged to the last byte,
    // so a caller can keep what it held before.
    std::vector<unsigned char> thumb(kThumbnailSize * kThumbnailSize * 4, 0xAB);
    EXPECT_FALSE(RenderThumbnail(image, thumb.data()));
    EXPECT_FALSE(RenderThumbnail(nullptr, thumb.data()));
    EXPECT_EQ(thumb, std::vector<unsigned char>(thumb.size(), 0xAB));
}

} // namespace
