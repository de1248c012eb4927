/*
 * Exercises the series container that files images by instance number. Images go in through
 * AddImage, and the tests read them back through the list, index, first, middle and last
 * accessors. Around that core they check that a file is stored once, that a multi-frame file
 * spreads into frames, and that attribute texts follow the first image. They also cover pending
 * headers, the SUV calculator, the cached volume check, and reading from one thread while another
 * inserts.
 */
#include "dicomdata/records/QevDicomSeries.h"

#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/testsupport/TestImages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using KastorinTest::ImageRecipe;
using KastorinTest::MakeImage;
using QevDatapackage::QevDicomImage;
using QevDatapackage::QevDicomPreINFO;
using QevDatapackage::QevDicomSeries;

namespace
{

// With hasInstance false the recipe carries no instance number at all, so the value passed as
// instance is dropped.
std::shared_ptr<QevDicomImage> Image(int instance, const std::string& uid = std::string(), bool hasInstance = true)
{
    ImageRecipe recipe;
    recipe.instanceNumber = instance;
    if (!hasInstance)
        recipe.instanceNumber.reset();
    recipe.sopInstanceUID = uid;
    return MakeImage(recipe);
}

// Reads through GetImages, so each frame of a multi-frame file contributes its own number.
std::vector<int> InstanceNumbers(const QevDicomSeries& series)
{
    std::vector<int> numbers;
    for (const auto& image : series.GetImages())
        numbers.push_back(image->GetInstanceNumber());
    return numbers;
}

} // namespace

TEST(QevDicomSeries, EmptySeriesAnswersWithEmptyTextsAndPointers)
{
    auto series = std::make_shared<QevDicomSeries>();
    EXPECT_EQ(series->GetSeriesInstanceUID(), "");
    EXPECT_EQ(series->GetModality(), "");
    EXPECT_EQ(series->GetPatientName(), "");
    EXPECT_EQ(series->GetFirstImage(), nullptr);
    EXPECT_EQ(series->GetLastImage(), nullptr);
    EXPECT_EQ(series->GetMiddleImage(), nullptr);
    EXPECT_EQ(series->GetImage(0), nullptr);
    // An image that was never added has no index, which is reported as -1 and not as an error.
    EXPECT_EQ(series->IndexOfImage(Image(1)), -1);
    EXPECT_EQ(series->GetStudy(), nullptr);
    // With no image in the series there is no calculator to switch, so the call reports failure.
    EXPECT_FALSE(series->SetSUVDisplayType(QevDatapackage::SUVDisplayUnit));
    EXPECT_EQ(series->GetSUVCalculatorForImage(0), nullptr);
}

// The name becomes part of the generated test name, so it must be unique in the table and hold
// only characters googletest accepts there.
struct OrderCase
{
    const char* name;
    std::vector<int> added;
    std::vector<int> expected;
};

class SeriesOrder : public ::testing::TestWithParam<OrderCase>
{
};

// AddImage must also return true for a number that is already present: equal numbers alone do not
// make two images the same.
TEST_P(SeriesOrder, ListsImagesByInstanceNumber)
{
    auto series = std::make_shared<QevDicomSeries>();
    for (int number : GetParam().added)
        EXPECT_TRUE(series->AddImage(Image(number)));
    EXPECT_EQ(InstanceNumbers(*series), GetParam().expected);
}

// In BelowAndAboveAll, 5 and 6 are stored first, then 1 must go in front of both and 9 behind all,
// which covers both ends of the search. Repeated keeps all five images although they have only two
// distinct numbers.
INSTANTIATE_TEST_SUITE_P(
    Table, SeriesOrder,
    ::testing::Values(OrderCase{"Shuffled", {3, 1, 2}, {1, 2, 3}},
                      OrderCase{"BelowAndAboveAll", {5, 6, 1, 9}, {1, 5, 6, 9}},
                      OrderCase{"Missing", {10, 2, 7}, {2, 7, 10}},
                      OrderCase{"Repeated", {2, 1, 2, 2, 1}, {1, 1, 2, 2, 2}},
                      OrderCase{"Descending", {9, 8, 7, 6, 5, 4}, {4, 5, 6, 7, 8, 9}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// Images with equal numbers are not kept in order of arrival. Here d comes last, takes index 1 and
// pushes b to index 2.
TEST(QevDicomSeries, AnImageWithARepeatedNumberGoesInFrontOfTheElementWhereTheSearchStopped)
{
    auto series = std::make_shared<QevDicomSeries>();
    auto a = Image(1);
    auto b = Image(2);
    auto c = Image(3);
    series->AddImage(a);
    series->AddImage(b);
    series->AddImage(c);
    auto d = Image(2); // the bisection over 1, 2, 3 stops at index 1
    series->AddImage(d);
    EXPECT_EQ(series->GetImages(), (std::vector<std::shared_ptr<QevDicomImage>>{a, d, b, c}));
    EXPECT_EQ(series->IndexOfImage(d), 1);
    EXPECT_EQ(series->GetMiddleImage(), b); // index 4 / 2
    // Four images make 0 to 3 the valid indexes; one step outside on either side gives null.
    EXPECT_EQ(series->GetImage(-1), nullptr);
    EXPECT_EQ(series->GetImage(4), nullptr);
    EXPECT_EQ(series->GetImage(3), c);
    EXPECT_EQ(series->GetLastImage(), c);
    EXPECT_EQ(a->GetSeries(), series);
}

// The second image is a new object with the same SOP instance UID, so the match rests on the UID
// and not on the pointer. AddImage still returns true, the count stays at 3, and the object that
// was not stored is linked to the series all the same.
TEST(QevDicomSeries, TheSameFileAddedAgainIsStoredOnce)
{
    auto series = std::make_shared<QevDicomSeries>();
    const std::string uid = KastorinTest::NewUID();
    ImageRecipe recipe;
    recipe.instanceNumber = 2;
    recipe.sopInstanceUID = uid;
    recipe.pixels = std::vector<int>(16, 100);
    series->AddImage(Image(1));
    series->AddImage(MakeImage(recipe));
    series->AddImage(Image(3));
    // Taken before the second read arrives, to show later that the calculator's range did not
    // move.
    const double calculatorMax = series->GetSUVCalculator()->maxValue;

    recipe.pixels[0] = 900; // another read of that file with a wider range
    auto again = MakeImage(recipe);
    EXPECT_TRUE(series->AddImage(again));
    EXPECT_EQ(series->GetImageCount(), 3);
    EXPECT_EQ(again->GetSeries(), series);
    EXPECT_EQ(series->GetMaxValue(), 900.0);                       // the series range still widens
    EXPECT_EQ(series->GetSUVCalculator()->maxValue, calculatorMax); // the calculator's copy does not
}

// Without Instance Number every single-frame file counts as number 1; opening the same folder again
// must not double the series (the neighbour test alone lets most of them through).
TEST(QevDicomSeries, RepeatedAppendWithEqualInstanceNumbersDoesNotDuplicate)
{
    auto series = std::make_shared<QevDicomSeries>();
    std::vector<std::string> uids;
    for (int i = 0; i < 6; ++i)
        uids.push_back(KastorinTest::NewUID());
    // Each pass builds new image objects from the same six UIDs, so only the UID can tell that the
    // second pass brings nothing new. All of them share one number, so a duplicate may lie
    // anywhere in the run of equals.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& uid : uids)
            series->AddImage(Image(0, uid, false));
    EXPECT_EQ(series->GetImageCount(), 6);
    EXPECT_EQ(InstanceNumbers(*series), std::vector<int>(6, 1));
}

TEST(QevDicomSeries, AMultiFrameFileIsOneBlockAtItsFirstFramesPlace)
{
    auto series = std::make_shared<QevDicomSeries>();
    auto first = Image(1);
    auto last = Image(5);
    series->AddImage(first);
    series->AddImage(last);
    ImageRecipe recipe;
    recipe.frames = 4;
    recipe.instanceNumber.reset();
    auto multi = MakeImage(recipe); // instance numbers 1 to 4
    // One call adds four entries, which makes six with the two single images. The numbers then
    // read 1, 2, 3, 4, 1, 5: the frames stay together and are not merged with their neighbours by
    // number.
    series->AddImage(multi);
    const auto images = series->GetImages();
    ASSERT_EQ(images.size(), 6u);
    // Number 1 stops the search at `first`, so the block goes in front of it.
    EXPECT_EQ(images[0], multi);
    // The list holds the same frame objects that GetNextFrame leads to, and each of them knows its
    // series.
    for (int frame = 1; frame < 4; ++frame)
    {
        EXPECT_EQ(images[frame], images[frame - 1]->GetNextFrame());
        EXPECT_EQ(images[frame]->GetSeries(), series);
    }
    EXPECT_EQ(images[4], first);
    EXPECT_EQ(images[5], last);
}

// A block is kept whole when it is inserted, but a later single image may split it. Number 3 meets
// the frame numbered 3 at index 2, takes that place and moves the frame to index 3.
TEST(QevDicomSeries, AnImageNumberedAmongTheFramesOfAFileGoesBetweenThem)
{
    auto series = std::make_shared<QevDicomSeries>();
    ImageRecipe recipe;
    recipe.frames = 4;
    recipe.instanceNumber.reset();
    auto multi = MakeImage(recipe); // instance numbers 1 to 4
    series->AddImage(multi);
    auto third = Image(3);
    series->AddImage(third);
    EXPECT_EQ(InstanceNumbers(*series), (std::vector<int>{1, 2, 3, 3, 4}));
    EXPECT_EQ(series->GetImage(2), third);
    EXPECT_EQ(series->IndexOfImage(third), 2);
    // The frames after it are still those of the file, made when asked for.
    const auto frame = series->GetImage(3);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetFrameIndex(), 2);
    // GetNextFrame follows the file and not the series list, so from index 1 it skips the single
    // image at index 2.
    EXPECT_EQ(frame, series->GetImage(1)->GetNextFrame());
    EXPECT_EQ(series->IndexOfImage(frame), 3);
    EXPECT_EQ(series->GetLastImage()->GetFrameIndex(), 3);
}

// First means first in instance order, not first to arrive: number 2 is added after number 5 yet
// supplies the modality and series number.
TEST(QevDicomSeries, AttributeTextsComeFromTheFirstImage)
{
    auto series = std::make_shared<QevDicomSeries>();
    ImageRecipe recipe;
    recipe.instanceNumber = 5;
    recipe.seriesUID = "1.2.5";
    recipe.modality = "MR";
    series->AddImage(MakeImage(recipe));
    recipe.instanceNumber = 2;
    recipe.modality = "PT";
    recipe.seriesNumber = 42;
    series->AddImage(MakeImage(recipe));
    EXPECT_EQ(series->GetModality(), "PT");
    EXPECT_EQ(series->GetSeriesNumber(), 42);
    EXPECT_EQ(series->GetSeriesInstanceUID(), "1.2.5");
}

TEST(QevDicomSeries, PendingHeadersAreHandedOutOnceAsCopies)
{
    auto series = std::make_shared<QevDicomSeries>();
    auto a = std::make_shared<QevDicomPreINFO>("/a");
    auto b = std::make_shared<QevDicomPreINFO>("/b");
    // Headers without identifiers share the empty key: the later one replaces the earlier.
    EXPECT_EQ(series->AddPreInfos({a, b}), 2);
    EXPECT_TRUE(series->HasPendingPreInfos());
    EXPECT_EQ(series->GetKnownPreInfoCount(), 1u);

    // Taking empties the pending set, so a second call returns nothing, while the known count is
    // unaffected.
    auto taken = series->TakePendingPreInfos();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_NE(taken[0], b);
    EXPECT_EQ(taken[0]->GetFilePath(), "/b");
    EXPECT_FALSE(series->HasPendingPreInfos());
    EXPECT_TRUE(series->TakePendingPreInfos().empty());

    // A header whose key is already known becomes pending again, but the known count stays at 1.
    series->AddPreInfos({a});
    EXPECT_EQ(series->GetPendingPreInfoCount(), 1u);
    EXPECT_EQ(series->GetKnownPreInfoCount(), 1u);
}

TEST(QevDicomSeries, CalculatorTakesTheImagesRescaleAndSlopeZeroBecomesOne)
{
    auto series = std::make_shared<QevDicomSeries>();
    ImageRecipe recipe;
    recipe.slope = 0.0;
    recipe.intercept = -5.0;
    recipe.pixels = std::vector<int>(16, 7);
    auto image = MakeImage(recipe);
    series->AddImage(image);
    EXPECT_TRUE(series->SetSUVDisplayType(QevDatapackage::SUVDisplayUnit));

    auto calculator = image->GetSUVCalculator();
    ASSERT_NE(calculator, nullptr);
    EXPECT_EQ(calculator, series->GetSUVCalculatorForImage(0));
    double intercept = 0.0;
    double slope = 0.0;
    calculator->core->GetRescaleInterceptSlope(intercept, slope);
    EXPECT_EQ(slope, 1.0);
    EXPECT_EQ(intercept, -5.0);
    // The range is in stored pixel values: with slope 1 and intercept -5 a pixel of 7 would
    // rescale to 2, yet both limits are 7.
    EXPECT_EQ(calculator->maxValue, 7.0);
    EXPECT_EQ(calculator->minValue, 7.0);
    // A CT series has no SUV.
    EXPECT_FALSE(series->SetSUVDisplayType(QevDatapackage::SUVDisplayBW));
    // A refused display type leaves the earlier one in place.
    EXPECT_EQ(calculator->displayType, QevDatapackage::SUVDisplayUnit);
}

TEST(QevDicomSeries, VolumeCheckIsCachedUntilImagesArriveOrLoadingRestarts)
{
    auto series = std::make_shared<QevDicomSeries>();
    for (const auto& image : KastorinTest::MakeSlices(ImageRecipe(), 2, 1.0))
        series->AddImage(image);
    // Until loading is completed the answer is Loading, whatever images are present.
    EXPECT_EQ(series->GetVolumeCheckResult(), QevDatapackage::VolumeCheckLoading);
    series->SetLoadCompleted(true);
    EXPECT_EQ(series->GetVolumeCheckResult(), QevDatapackage::VolumeCheckTooFewImages);
    EXPECT_TRUE(series->IsVolumeCheckValid());

    ImageRecipe third;
    third.instanceNumber = 3;
    third.position = VornDicomArithmetic::Vector3D(0, 0, 2.0);
    // A new image drops the cached TooFewImages result, so the next query checks again, now with
    // three slices.
    series->AddImage(MakeImage(third));
    EXPECT_FALSE(series->IsVolumeCheckValid());
    EXPECT_EQ(series->GetVolumeCheckResult(), QevDatapackage::VolumeCheckSuccess);

    series->SetLoadCompleted(false);
    EXPECT_FALSE(series->IsVolumeCheckValid());
    EXPECT_EQ(series->GetVolumeCheckResult(), QevDatapackage::VolumeCheckLoading);
}

// The render thread pages through a series while the UI thread is still inserting into it: every
// snapshot it reads is a whole, ordered list that never shrinks.
TEST(QevDicomSeries, ImagesCanBeReadWhileTheUIThreadInserts)
{
    constexpr int kCount = 600;
    auto series = std::make_shared<QevDicomSeries>();
    std::vector<std::shared_ptr<QevDicomImage>> images;
    // 7919 and 600 share no factor, so the products modulo 600 hit each remainder once. The
    // sequence starts 1, 120, 239.
    for (int i = 0; i < kCount; ++i)
        images.push_back(Image((i * 7919) % kCount + 1)); // every number once, in scrambled order

    std::atomic<bool> done{false};
    std::atomic<int> passes{0};
    // The reader only counts faults; the expectation is checked on the test thread after the join.
    std::atomic<int> faults{0};
    std::thread render([&] {
        std::size_t previousSize = 0;
        while (!done.load())
        {
            const auto snapshot = series->GetImages();
            if (snapshot.size() < previousSize)
                ++faults;
            previousSize = snapshot.size();
            // Numbers are unique here, so even two equal neighbours count as a fault.
            for (std::size_t i = 1; i < snapshot.size(); ++i)
                if (snapshot[i - 1]->GetInstanceNumber() >= snapshot[i]->GetInstanceNumber())
                    ++faults;
            // The count may be out of date by the time the loop runs, but the series only grows,
            // so every index below it must stay valid.
            const int count = series->GetImageCount();
            for (int index = 0; index < count; index += 7)
                if (!series->GetImage(index) || series->GetImage(index)->GetRows() != 4)
                    ++faults;
            if (count > 0 && (!series->GetMiddleImage() || !series->GetLastImage() || series->GetModality() != "CT"))
                ++faults;
            ++passes;
        }
    });
    // Inserting starts only once the reader has finished a pass, so the two threads really
    // overlap.
    while (passes.load() == 0)
        std::this_thread::yield();
    for (const auto& image : images)
    {
        series->AddImage(image);
        std::this_thread::yield();
    }
    // The pass under way at this point may have begun before the last insert. Waiting for two more
    // guarantees one that starts afterwards and sees the full series.
    const int after = passes.load();
    while (passes.load() < after + 2)
        std::this_thread::yield();
    done = true;
    render.join();

    EXPECT_EQ(faults.load(), 0);
    std::vector<int> expected;
    for (int i = 1; i <= kCount; ++i)
        expected.push_back(i);
    EXPECT_EQ(InstanceNumbers(*series), expected);
}
