/*
 * Checks which display window WindowingUtility chooses for an image and how a mouse drag or a
 * command changes it. Fake images and a fake SUV core let plain numbers drive each rule, and the
 * helper functions build image, calculator and series apart so that a test joins only what its
 * rule needs. Images whose modality is not exactly PT use their own stored window, while PET
 * images get one from an SUV range, a named parametric map or their value range. Drags split the
 * same way: width and centre for the others, top and bottom for PET. Calls that report failure
 * must leave the caller's values alone, so outputs are often preloaded with recognisable numbers.
 */
#include "cells/WindowingUtility.h"

#include "cells/CommandIds.h"
#include "dicomdata/records/DcmSUVCalculator.h"
#include "dicomdata/records/DicomSUVCalculator.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomImageBase.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/testsupport/TestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using QevDatapackage::DicomSUVCalculator;
using QevDatapackage::QevDicomImage;
using QevDatapackage::QevDicomImageBase;
using QevDatapackage::QevDicomSeries;
using VornDicomCommon::PixelUnits;

namespace
{

// NaN compares false with everything, so an ordinary limit check can let it through. The tests
// feed both values in as windows and as mouse movements to fix what happens then.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Core whose SUV conversion is plain: stored value = SUV x 100 (or nothing when it fails).
class FakeCore : public VornDicomCommon::DcmSUVCalculator
{
public:
    // Together with the requested type this decides CheckSUVType: only BW is ever granted, and
    // only while this is true. Clearing it keeps a PET image off the SUV window, so the other PET
    // rules can be tested.
    bool bodyWeightAvailable = true;
    bool conversionFails = false;

    bool CheckSUVType(VornDicomCommon::SUVType type) override { return type == VornDicomCommon::BW && bodyWeightAvailable; }
    std::vector<float> ConvertFromSUV(const float* values, std::size_t count, VornDicomCommon::SUVType) override
    {
        // A failed conversion still returns count elements, all zero, rather than a shorter
        // vector. The two ends of the SUV range then coincide and give a window of width 0, which
        // the caller has to notice.
        std::vector<float> out(count, 0.0f);
        for (std::size_t k = 0; k < count && !conversionFails; ++k)
            out[k] = values[k] * 100.0f;
        return out;
    }
};

// Image record whose every input to the window rules is set by the test.
class FakeImage : public QevDicomImageBase
{
public:
    std::string modality = "CT";
    std::string bodyPart;
    // Stays null unless a test sets it, which is how a PT image without a calculator is made.
    std::shared_ptr<DicomSUVCalculator> calculator;

    // The setters return the image itself so that a test can chain them. They write the base class
    // fields directly, with no check, so invalid slopes and windows can be set too.
    FakeImage& Rescale(double slope, double intercept)
    {
        m_rescaleSlope = slope;
        m_rescaleIntercept = intercept;
        return *this;
    }
    // Takes stored values, before slope and intercept. Range(10, 1010) with Rescale(2, 5)
    // therefore means 25 to 2025 in rescaled units.
    FakeImage& Range(double minValue, double maxValue)
    {
        m_minValue = minValue;
        m_maxValue = maxValue;
        return *this;
    }
    FakeImage& Window(double width, double center)
    {
        m_defaultWindowWidth = width;
        m_defaultWindowCenter = center;
        return *this;
    }

    std::string GetModality() const override { return modality; }
    std::string GetBodyPartExamined() const override { return bodyPart; }
    std::shared_ptr<DicomSUVCalculator> GetSUVCalculator() const override { return calculator; }
    // With no pixels and a ComputeMinMax that fails, the value range can only come from Range().
    // An image on which Range() was not called keeps the base class's starting limits.
    const unsigned char* GetPixelData() const override { return nullptr; }
    bool ComputeMinMax() override { return false; }
};

std::shared_ptr<FakeImage> MakeImage(const std::string& modality)
{
    auto image = std::make_shared<FakeImage>();
    image->modality = modality;
    return image;
}

// A PT image with a calculator over a fake core in the given units.
std::shared_ptr<FakeImage> MakePetImage(PixelUnits units, bool bodyWeight, std::shared_ptr<FakeCore>* coreOut = nullptr)
{
    auto image = MakeImage("PT");
    // The calculator is built on an empty dataset, so nothing useful can be read from it. What
    // matters is the fake core put in its place below, with its units and body weight answer
    // already set.
    image->calculator = std::make_shared<DicomSUVCalculator>(std::make_shared<DcmDataset>());
    auto core = std::make_shared<FakeCore>();
    core->bodyWeightAvailable = bodyWeight;
    core->SetPixelUnits(units);
    image->calculator->core = core;
    // Hands out the same core that the image uses, so a test can still change its behaviour after
    // the image is built.
    if (coreOut)
        *coreOut = core;
    return image;
}

// A PT series of two 2 x 2 images whose stored values span 0 to 1000 in all.
std::shared_ptr<QevDicomSeries> MakePetSeries(const std::string& description, std::vector<std::uint16_t> first = {0, 500, 250, 100},
                                              std::vector<std::uint16_t> second = {200, 1000, 300, 400})
{
    std::vector<KastorinTest::ImageRecipe> recipes(2);
    int instance = 1;
    // The smallest value comes from the first image and the largest from the second, so the series
    // limits are right only if both images are taken into account.
    for (const auto& pixels : {first, second})
    {
        // The instance number starts at 1 and the vector at 0, hence the subtraction. The element
        // must be picked before instance is incremented below.
        KastorinTest::ImageRecipe& recipe = recipes[instance - 1];
        recipe.modality = "PT";
        recipe.seriesDescription = description;
        recipe.instanceNumber = instance++;
        recipe.rows = recipe.columns = 2;
        recipe.pixels.assign(pixels.begin(), pixels.end());
        // The recipes carry no rescaling of their own. Slope and intercept are set on the fake
        // image that is joined to the series, so one series can serve several slopes.
        recipe.slope.reset();
        recipe.intercept.reset();
    }
    return KastorinTest::MakeSeries(recipes);
}

} // namespace

TEST(WindowingUtility, PresetsAreTheNineCtWindows)
{
    const WindowPreset blank;
    EXPECT_EQ(blank.center, 40.0);
    EXPECT_EQ(blank.width, 300.0);

    struct Preset
    {
        int id;
        double center, width;
    };
    // Entries are ordered id, centre, width, whereas GetPreset fills width first and centre
    // second. Swapping them would go unnoticed by the compiler, as both are doubles.
    const std::vector<Preset> expected = {{2651, 35, 80},   {2652, 800, 2600}, {2653, -600, 1600},
                                          {2654, 40, 400},  {2655, 40, 300},   {2656, 30, 400},
                                          {2657, 45, 300},  {2658, 200, 1600}, {2659, 550, 5200}};
    const WindowingUtility& utility = *WindowingUtility::GetInstance();
    ASSERT_EQ(utility.GetPresets().size(), expected.size());
    for (const Preset& p : expected)
    {
        SCOPED_TRACE(p.id);
        ASSERT_EQ(utility.GetPresets().count(p.id), 1u);
        EXPECT_EQ(utility.GetPresets().at(p.id).center, p.center);
        EXPECT_EQ(utility.GetPresets().at(p.id).width, p.width);
        double width = 0, center = 0;
        ASSERT_TRUE(utility.GetPreset(p.id, width, center));
        EXPECT_EQ(width, p.width);
        EXPECT_EQ(center, p.center);
    }
    // An id just below the first preset is refused, and both outputs keep the values they came
    // with.
    double width = 7, center = 8;
    EXPECT_FALSE(utility.GetPreset(2650, width, center));
    EXPECT_EQ(width, 7);
    EXPECT_EQ(center, 8);
}

TEST(WindowingUtility, InstanceIsCreatedOnceAndCanBeReplaced)
{
    std::shared_ptr<WindowingUtility>& holder = WindowingUtility::GetInstance();
    WindowingUtility* first = holder.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(WindowingUtility::GetInstance().get(), first);
    // SetInstance takes a raw pointer and the shared holder becomes its owner, so the test must
    // not delete it. The address in first is not to be dereferenced after the swap. The
    // replacement stays in place for later tests in the same process, which works because a new
    // utility already has all nine presets.
    auto* replacement = new WindowingUtility(); // owned by the process-wide pointer from here on
    WindowingUtility::SetInstance(replacement);
    EXPECT_EQ(WindowingUtility::GetInstance().get(), replacement);
    EXPECT_EQ(replacement->GetPresets().size(), 9u);
}

TEST(WindowingUtility, ImagesThatAreNotPetKeepTheirOwnWindow)
{
    WindowingUtility utility;
    // Lower case "pt" is in the list because the modality is compared exactly. The slope and range
    // set below would give a quite different window if they were used, so getting 400 / 40 back
    // shows that they are ignored.
    for (const char* modality : {"CT", "MR", "US", "", "pt"})
    {
        SCOPED_TRACE(modality);
        auto image = MakeImage(modality);
        image->Window(400, 40).Rescale(2, -1000).Range(0, 4000);
        double width = 0, center = 0;
        ASSERT_TRUE(utility.GetDefaultWindow(image, width, center));
        EXPECT_EQ(width, 400);
        EXPECT_EQ(center, 40);
    }

    // A window that is no window is not handed on.
    for (double bad : {kNaN, kInf})
    {
        auto image = MakeImage("CT");
        image->Window(bad, 40);
        double width = 1, center = 2;
        EXPECT_FALSE(utility.GetDefaultWindow(image, width, center));
        EXPECT_EQ(width, 1);
        EXPECT_EQ(center, 2);
    }
    double width = 1, center = 2;
    EXPECT_FALSE(utility.GetDefaultWindow(nullptr, width, center));
}

TEST(WindowingUtility, PetWithBodyWeightSuvShowsSuvZeroToSixOrEighteenForTheHead)
{
    struct Case
    {
        const char* bodyPart;
        double suvTop;
    };
    // Slope 2, intercept 5; stored = SUV x 100. Window of SUV 0..top: stored 0..100 top, so
    // width = 100 top x 2 and centre = 100 top x 2 / 2 + 5.
    const std::vector<Case> cases = {{"HEAD", 18}, {"head", 6}, {"HEAD ", 6}, {"", 6}, {"CHEST", 6}};
    // For HEAD, SUV 18 is stored value 1800, so the width is 1800 x 2 = 3600 and the centre 900 x
    // 2 + 5 = 1805. For the rest, SUV 6 gives 1200 and 605. The intercept moves the centre but
    // cancels out of the width. Only the exact text "HEAD" selects 18; other case or a trailing
    // space falls back to 6.
    WindowingUtility utility;
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.bodyPart);
        auto image = MakePetImage(VornDicomCommon::BQML, true);
        image->bodyPart = test.bodyPart;
        // The range is far wider than either SUV window. Had the value range been used, the width
        // would be 60000 and the test would fail.
        image->Rescale(2, 5).Range(0, 30000);
        double width = 0, center = 0;
        ASSERT_TRUE(utility.GetDefaultWindow(image, width, center));
        EXPECT_DOUBLE_EQ(width, 200 * test.suvTop);
        EXPECT_DOUBLE_EQ(center, 100 * test.suvTop + 5);
    }
}

TEST(WindowingUtility, ParametricPetMapsAreWindowedByTheirSeriesDescription)
{
    struct Case
    {
        PixelUnits units;
        const char* description;
        double upper;
    };
    const std::vector<Case> cases = {{VornDicomCommon::PCNT, "OEF", 100},   {VornDicomCommon::MLMING, "CBF", 1},
                                     {VornDicomCommon::MLG, "CBV", 1},      {VornDicomCommon::PCNT, "CMRO2", 0.1}};
    WindowingUtility utility;
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.description);
        // The image does not keep its series alive, so this local variable has to outlive the
        // GetDefaultWindow call.
        auto series = MakePetSeries(test.description);
        std::shared_ptr<FakeCore> core;
        auto image = MakePetImage(test.units, false, &core);
        image->SetSeries(series);
        image->Rescale(2, 5).Range(0, 1000);
        // The core needs the same rescaling as the image, because it turns the map limits into
        // stored values. Mind the order: intercept first here, slope first in Rescale. For OEF the
        // limits become 47.5 and -2.5, and rescaling back gives width 50 x 2 = 100 and centre 22.5
        // x 2 + 5 = 50.
        core->SetRescaleInterceptSlope(5, 2);
        // Stored (upper - 5) / 2 and (0 - 5) / 2, rescaled back: the window runs from 0 to upper.
        double width = 0, center = 0;
        ASSERT_TRUE(utility.GetDefaultWindow(image, width, center));
        EXPECT_NEAR(width, test.upper, 1e-5); // float conversions
        EXPECT_NEAR(center, test.upper / 2, 1e-5);
    }

    // Without series there is nothing to name the map: no window.
    auto orphan = MakePetImage(VornDicomCommon::PCNT, false);
    orphan->Rescale(1, 0).Range(0, 1000);
    double width = 3, center = 4;
    EXPECT_FALSE(utility.GetDefaultWindow(orphan, width, center));
    EXPECT_EQ(width, 3);
    EXPECT_EQ(center, 4);

    // A map the table does not name would get width 0; it gets the value-range window instead.
    auto unnamed = MakePetImage(VornDicomCommon::MLG, false);
    auto series = MakePetSeries("perfusion");
    unnamed->SetSeries(series);
    unnamed->Rescale(2, 5).Range(10, 1010);
    ASSERT_TRUE(utility.GetDefaultWindow(unnamed, width, center));
    EXPECT_DOUBLE_EQ(width, 2000);
    EXPECT_DOUBLE_EQ(center, 1000);
}

TEST(WindowingUtility, OtherPetImagesShowTheirRangeFromZero)
{
    WindowingUtility utility;
    struct Case
    {
        const char* name;
        std::shared_ptr<FakeImage> image;
        double width;
    };
    // Units of CNTS and no body weight leave neither an SUV window nor a map, so only the value
    // range remains.
    auto counts = MakePetImage(VornDicomCommon::CNTS, false);
    counts->Rescale(2, 5).Range(10, 1010); // rescaled 25 .. 2025
    auto failedSuv = MakePetImage(VornDicomCommon::BQML, true);
    std::shared_ptr<FakeCore> failingCore;
    failedSuv = MakePetImage(VornDicomCommon::BQML, true, &failingCore);
    // The core claims body weight SUV is available but converts to zeros. The zero width must lead
    // to the value range window and not to a failure.
    failingCore->conversionFails = true;
    failedSuv->Rescale(2, 5).Range(10, 1010);
    auto zeroSlope = MakePetImage(VornDicomCommon::CNTS, false);
    zeroSlope->Rescale(0, 5).Range(10, 1010); // a slope of 0 counts as 1
    auto noCore = MakePetImage(VornDicomCommon::BQML, true);
    // A calculator that has lost its core still allows the value range window, unlike a PT image
    // with no calculator at all, which gets none.
    noCore->calculator->core.reset();
    noCore->Rescale(1, 0).Range(0, 300);
    const std::vector<Case> cases = {
        {"counts", counts, 2000}, {"SUV that does not convert", failedSuv, 2000}, {"zero slope", zeroSlope, 1000},
        {"calculator without core", noCore, 300}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        double width = 0, center = 0;
        ASSERT_TRUE(utility.GetDefaultWindow(test.image, width, center));
        EXPECT_DOUBLE_EQ(width, test.width);
        EXPECT_DOUBLE_EQ(center, test.width / 2);
    }
}

TEST(WindowingUtility, PetWithoutSoundWindowReportsFailureAndWritesNothing)
{
    WindowingUtility utility;
    // The range 0 to 100 would make a good window, so this failure comes from the absent
    // calculator alone. The other two images have a calculator but no usable range: one is upside
    // down, the other has zero width.
    auto noCalculator = MakeImage("PT");
    noCalculator->Rescale(1, 0).Range(0, 100);
    auto neverComputed = MakePetImage(VornDicomCommon::CNTS, false); // min 65535, max -65535
    auto flat = MakePetImage(VornDicomCommon::CNTS, false);
    flat->Range(7, 7);
    for (const auto& image : {noCalculator, neverComputed, flat})
    {
        double width = 11, center = 12;
        EXPECT_FALSE(utility.GetDefaultWindow(image, width, center));
        EXPECT_EQ(width, 11);
        EXPECT_EQ(center, 12);
    }
}

TEST(WindowingUtility, ParametricRangeNamesFourMaps)
{
    struct Case
    {
        const char* kind;
        double upper;
    };
    const std::vector<Case> cases = {{"CBF", 1.0}, {"CBV", 1.0}, {"OEF", 100.0}, {"CMRO2", 0.1},
                                     {"cbf", 0.0}, {"CBF ", 0.0}, {"", 0.0},     {"OEF map", 0.0}};
    for (const Case& test : cases)
    {
        // Starting from -1 shows that both outputs are written even for an unknown name, which
        // yields 0 and 0. A caller sees an unknown map as an empty range, not as an error. Names
        // must match exactly, including case and spaces.
        double upper = -1, lower = -1;
        WindowingUtility::GetParametricRange(test.kind, upper, lower);
        EXPECT_EQ(upper, test.upper) << test.kind;
        EXPECT_EQ(lower, 0.0) << test.kind;
    }
}

TEST(WindowingUtility, DragChangesWidthAndCentreWithinModalityLimits)
{
    struct Case
    {
        const char* name;
        const char* modality;
        double width, center, dx, dy;
        double expectedWidth, expectedCenter;
    };
    const double max = std::numeric_limits<double>::max();
    // Between 8 and 64 px sideways, each pixel counts |d| / 8 x 0.55, so the change grows with the
    // square of the distance: 9 px gives 81 / 8 x 0.55 = 5.56875. Past 64 px the rate stays at 4.4
    // per pixel. Vertical moves past 60 px use 3.3 per pixel, so 100 px gives 330. Positive dy
    // points down and lowers the centre. Limits apply afterwards, even when nothing moved, which
    // is how a NaN window ends at its lower limits.
    const std::vector<Case> cases = {
        {"slow right widens", "CT", 400, 40, 4, 0, 400 + 1.65, 40},
        {"slow left narrows", "CT", 400, 40, -4, 0, 400 - 1.65, 40},
        {"8 px is still slow", "CT", 400, 40, 8, 0, 400 + 4.4, 40},
        {"9 px is linear", "CT", 400, 40, 9, 0, 400 + 9 * 9 / 8.0 * 0.55, 40},
        {"64 px is linear", "CT", 400, 40, 64, 0, 400 + 64 * 4.4, 40},
        {"65 px is capped", "CT", 400, 40, 65, 0, 400 + 65 * 4.4, 40},
        {"down lowers the centre", "CT", 400, 40, 0, 4, 400, 40 - 1.65},
        {"60 px down is linear", "CT", 400, 40, 0, 60, 400, 40 - 60 * 60 / 8.0 * 0.55},
        {"100 px down", "CT", 400, 1000, 0, 100, 400, 1000 - 330},
        {"61 px up is capped", "CT", 400, 40, 0, -61, 400, 40 + 61 * 3.3000000000000003},
        {"CT centre floor", "CT", 400, -900, 0, 100, 400, -1024},
        {"CT centre ceiling", "CT", 400, 3000, 0, -100, 400, 3072},
        {"CT width ceiling", "CT", 8000, 40, 100, 0, 8192, 40},
        {"width below 1 becomes 1", "CT", 1.95, 40, -3, 0, 1, 40},
        {"MR centre floor", "MR", 400, 10, 0, 100, 400, 0},
        {"MR centre ceiling", "MR", 400, 999990, 0, -100, 400, 1000000},
        {"MR width ceiling", "MR", 1999990, 40, 100, 0, 2000000, 40},
        {"other centre floor", "US", 400, 1, 0, 10, 400, 0.5},
        {"other has no width ceiling", "NM", 1e12, 40, 100, 0, 1e12 + 440, 40},
        {"other has no centre ceiling", "US", 400, 1e12, 0, -100, 400, 1e12 + 330},
        {"modality compared exactly", "ct", 400, -900, 0, 100, 400, 0.5},
        {"NaN movement moves nothing", "CT", 400, 40, kNaN, kNaN, 400, 40},
        {"infinite movement moves nothing", "CT", 400, 40, kInf, -kInf, 400, 40},
        {"NaN window is pulled into the limits", "CT", kNaN, kNaN, 0, 0, 1, -1024},
        {"infinite width is capped", "US", kInf, 40, 0, 0, max, 40},
    };
    WindowingUtility utility;
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        auto image = MakeImage(test.modality);
        // For images other than PET the last two arguments are width and centre, read and
        // overwritten in place. For PET the same two arguments are top and bottom.
        double a = test.width, b = test.center;
        ASSERT_TRUE(utility.AdjustWindow(image, test.dx, test.dy, a, b));
        EXPECT_DOUBLE_EQ(a, test.expectedWidth);
        EXPECT_DOUBLE_EQ(b, test.expectedCenter);
    }
}

TEST(WindowingUtility, PetRangeAndStepFollowTheSeriesValues)
{
    WindowingUtility utility;
    auto series = MakePetSeries("PET WB");
    // The expected limits below are worked out from exactly this stored range, so the test stops
    // here if the series does not have it.
    ASSERT_EQ(series->GetMinValue(), 0);
    ASSERT_EQ(series->GetMaxValue(), 1000);

    struct Case
    {
        double slope, intercept;
        double lower, upper, step;
    };
    // The lower limit lies a tenth of the rescaled span below the minimum, the upper limit a whole
    // span above the maximum. With slope 2 and intercept -10 the span is 2000, giving -10 - 200 =
    // -210 and 1990 + 2000 = 3990. With slope -1 the values run from -1000 to 0, so the ends must
    // be swapped before the margins are added.
    const std::vector<Case> cases = {
        {1, 0, -100, 2000, 1},
        {2, -10, -210, 3990, 2},  // rescaled -10 .. 1990
        {0, 0, -100, 2000, 1},    // slope 0 counts as 1
        {-1, 0, -1100, 1000, 1},  // a negative slope turns the range round
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.slope);
        auto image = MakeImage("PT");
        image->SetSeries(series);
        image->Rescale(test.slope, test.intercept);
        double lower = 0, upper = 0, step = 0;
        ASSERT_TRUE(utility.GetPTRange(image, lower, upper));
        ASSERT_TRUE(utility.GetPTStep(image, step));
        EXPECT_DOUBLE_EQ(lower, test.lower);
        EXPECT_DOUBLE_EQ(upper, test.upper);
        EXPECT_DOUBLE_EQ(step, test.step);
    }
}

TEST(WindowingUtility, PetDragMovesTopAndBottom)
{
    struct Case
    {
        const char* name;
        double top, bottom, dx, dy;
        double expectedTop, expectedBottom;
    };
    // Series 0 .. 1000, slope 1: step 1, limits -100 .. 2000.
    const std::vector<Case> cases = {
        {"up raises the top", 500, 100, 0, -4, 504, 100},
        {"down lowers the top", 500, 100, 0, 6, 494, 100},
        {"7 px is linear in y", 500, 100, 0, -7, 500 + 7 * 7 / 6.0, 100},
        {"fast y is capped", 500, 100, 0, -91, 500 + 91 * 15, 100},
        {"right raises the bottom", 500, 100, 8, 0, 500, 108},
        {"10 px is linear in x", 500, 100, 10, 0, 500, 112.5},
        {"fast x is capped", 500, 100, -81, 0, 500, -100},
        {"top is clamped to the upper limit", 800, 100, 0, -100, 2000, 100},
        {"bottom is clamped to the lower limit", 500, -50, -100, 0, 500, -100},
        {"bottom passing the top pulls the top up", 105, 100, 10, 0, 112.5, 112.5},
        {"top passing the bottom pulls the bottom down", 105, 100, 0, 10, 105 - 100 / 6.0, 105 - 100 / 6.0},
        {"equal changes: the bottom follows the top", 100.5, 100, 2, 2, 98.5, 98.5},
        {"NaN movement changes nothing", 500, 100, kNaN, kNaN, 500, 100},
    };
    WindowingUtility utility;
    auto series = MakePetSeries("PET WB");
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        auto image = MakeImage("PT");
        image->SetSeries(series);
        image->Rescale(1, 0);
        double top = test.top, bottom = test.bottom;
        ASSERT_TRUE(utility.AdjustWindow(image, test.dx, test.dy, top, bottom));
        EXPECT_DOUBLE_EQ(top, test.expectedTop);
        EXPECT_DOUBLE_EQ(bottom, test.expectedBottom);
    }
}

TEST(WindowingUtility, PetDragWithoutUsableSeriesChangesNothing)
{
    WindowingUtility utility;
    auto orphan = MakeImage("PT");
    {
        // The inner block destroys the only owner of the series, leaving the image with a link
        // that leads nowhere.
        auto series = MakePetSeries("PET WB");
        orphan->SetSeries(series);
    } // the series is gone now
    auto flat = MakeImage("PT");
    // Every pixel is 7, so the span is 0 and neither limits nor a step can be derived from it.
    auto flatSeries = MakePetSeries("PET WB", {7, 7, 7, 7}, {7, 7, 7, 7});
    flat->SetSeries(flatSeries);

    for (const auto& image : {orphan, flat})
    {
        double lower = 1, upper = 2, step = 3;
        EXPECT_FALSE(utility.GetPTRange(image, lower, upper));
        EXPECT_FALSE(utility.GetPTStep(image, step));
        EXPECT_EQ(lower, 1);
        EXPECT_EQ(upper, 2);
        EXPECT_EQ(step, 3);
        double top = 500, bottom = 100;
        EXPECT_FALSE(utility.AdjustWindow(image, 10, -10, top, bottom));
        EXPECT_EQ(top, 500);
        EXPECT_EQ(bottom, 100);
    }
    double a = 1, b = 2;
    EXPECT_FALSE(utility.AdjustWindow(nullptr, 1, 1, a, b));
}

TEST(WindowingUtility, WindowCommandsAreWindowingHomeAndThePresets)
{
    // The unary plus turns the ids into int, so that the braced list has a single element type.
    // The list below needs this too, since it mixes ids with plain integers.
    for (int code : {+ToolWindowing, +ToolWindowHome, +ToolWindowBrain, +ToolWindowLung, +ToolWindowIAC})
        EXPECT_TRUE(WindowingUtility::IsWindowCommand(code)) << code;
    for (int code : {+ToolPan, +ToolZoom, +ToolPlaneRotate, ToolWindowIAC + 1, 0})
        EXPECT_FALSE(WindowingUtility::IsWindowCommand(code)) << code;
}

TEST(WindowingUtility, CommandWindowFollowsTheCommandAndTheModality)
{
    struct Case
    {
        const char* name;
        int code;
        std::shared_ptr<FakeImage> image;
        double dx, dy;
        bool ok;
        double expectedWidth, expectedCenter;
    };
    // The default window 350 / 50 differs from the starting window 400 / 300, so each result shows
    // whether the command used the image's default or the current window.
    auto ct = MakeImage("CT");
    ct->Window(350, 50);
    auto unsoundCt = MakeImage("CT");
    unsoundCt->Window(0, 50);
    auto mr = MakeImage("MR");
    mr->Window(350, 50);
    // Series 0 .. 1000, slope 1: a PET drag moves the top and bottom by a step of 1.
    auto series = MakePetSeries("PET WB");
    auto pet = MakeImage("PT");
    pet->SetSeries(series);
    pet->Rescale(1, 0);
    auto orphanPet = MakeImage("PT");
    // Each case starts from the window 400 / 300 (top 500, bottom 100).
    const std::vector<Case> cases = {
        {"home gives the default window", ToolWindowHome, ct, 5, 5, true, 350, 50},
        {"home without a sound default", ToolWindowHome, unsoundCt, 0, 0, false, 400, 300},
        {"a preset on CT", ToolWindowLung, ct, 0, 0, true, 1600, -600},
        {"a preset on MR is refused", ToolWindowLung, mr, 0, 0, false, 400, 300},
        {"a drag on CT", ToolWindowing, ct, 4, 0, true, 401.65, 300},
        {"a drag on MR", ToolWindowing, mr, 0, 4, true, 400, 298.35},
        {"a PET drag up raises the top", ToolWindowing, pet, 0, -4, true, 404, 302},
        {"a PET drag right raises the bottom", ToolWindowing, pet, 8, 0, true, 392, 304},
        {"a PET drag without series", ToolWindowing, orphanPet, 0, -4, false, 400, 300},
        {"another command", ToolZoom, ct, 4, 0, false, 400, 300},
        {"no image", ToolWindowHome, nullptr, 0, 0, false, 400, 300},
    };
    WindowingUtility utility;
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        double width = 400, center = 300;
        EXPECT_EQ(utility.GetCommandWindow(test.code, test.image, test.dx, test.dy, width, center), test.ok);
        EXPECT_DOUBLE_EQ(width, test.expectedWidth);
        EXPECT_DOUBLE_EQ(center, test.expectedCenter);
    }
}

TEST(WindowingUtility, WindowsDifferByMoreThanAThousandth)
{
    // Either value alone is enough to make windows differ. A gap of 0.0005 in both is still the
    // same window, while 0.002 in just one is not.
    EXPECT_FALSE(WindowingUtility::WindowsDiffer(400, 40, 400, 40));
    EXPECT_FALSE(WindowingUtility::WindowsDiffer(400, 40, 400.0005, 40.0005));
    EXPECT_TRUE(WindowingUtility::WindowsDiffer(400, 40, 400.002, 40));
    EXPECT_TRUE(WindowingUtility::WindowsDiffer(400, 40, 400, 39.998));
}

TEST(WindowingUtility, RealPetSeriesGetsSuvWindowFromItsDataset)
{
    // 70 kg, 370 MBq injected at the series start (no decay): SUV = C x 70000 / 370e6, so SUV 18 is
    // C = 18 x 370e6 / 70000 Bq/ml; slope 1 and intercept 0 make that the stored value.
    for (const std::string bodyPart : {"HEAD", "CHEST"})
    {
        SCOPED_TRACE(bodyPart);
        KastorinTest::ImageRecipe recipe;
        recipe.modality = "PT";
        recipe.extra = {{{0x0018, 0x0015}, bodyPart}}; // Body Part Examined
        // Here the real calculator works from dataset values, with no fake core involved.
        // Injection, series and acquisition share the same date and time, so a decay correction
        // would have no effect on the expected numbers.
        recipe.suv = KastorinTest::ImageRecipe::Suv();
        recipe.suv->injectionTime = "101500";
        recipe.seriesDate = recipe.acquisitionDate = "20240105";
        recipe.seriesTime = recipe.acquisitionTime = "101500";
        recipe.rows = recipe.columns = 2;
        recipe.pixels = {0, 10, 20, 30000};

        auto series = KastorinTest::MakeSeries({KastorinTest::MakeImage(recipe)});
        std::shared_ptr<QevDicomImageBase> image = series->GetFirstImage();
        ASSERT_TRUE(image);
        // About 95143 for the head and 31714 otherwise. Both differ from the largest pixel, 30000,
        // so a window taken from the value range could not pass. The tolerance is relative because
        // the conversion goes through float.
        const double top = (bodyPart == "HEAD" ? 18.0 : 6.0) * 370e6 / 70000.0;
        double width = 0, center = 0;
        ASSERT_TRUE(WindowingUtility().GetDefaultWindow(image, width, center));
        EXPECT_NEAR(width, top, 1e-5 * top);
        EXPECT_NEAR(center, top / 2, 1e-5 * top);
    }
}
