/*
 * Checks the two built-in palettes, a grey ramp and its mirror, each 256 entries of three bytes.
 * Initialisation has to come before the getters, may be repeated, and must yield one shared pair
 * even when several threads make the first call together.
 */
#include "foundation/DefaultPalettes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace VornDicomCommon;

namespace
{

// Keep this ahead of the other test, whose own call would otherwise build the ramps before the
// threads can race for it.
TEST(DefaultPalettesTest, ConcurrentFirstCallsLeaveOnePairOfRamps)
{
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<const unsigned char*> grey(kThreads, nullptr);
    std::vector<const unsigned char*> inverted(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
    {
        // The index is captured by value because the loop goes on changing it; each thread writes
        // only its own elements, so no lock is needed.
        threads.emplace_back([&, i] {
            ++ready;
            // Holds every thread until all eight have started, so that their first calls overlap.
            while (ready.load() < kThreads)
                std::this_thread::yield();
            InitDefaultPalettes();
            grey[i] = GetDefaultGreyPalette();
            inverted[i] = GetDefaultInvertedPalette();
        });
    }
    for (std::thread& t : threads)
        t.join();

    ASSERT_NE(grey[0], nullptr);
    ASSERT_NE(inverted[0], nullptr);
    EXPECT_NE(grey[0], inverted[0]);
    for (int i = 1; i < kThreads; ++i)
    {
        EXPECT_EQ(grey[i], grey[0]);
        EXPECT_EQ(inverted[i], inverted[0]);
    }

    // A later call changes nothing.
    InitDefaultPalettes();
    EXPECT_EQ(GetDefaultGreyPalette(), grey[0]);
    EXPECT_EQ(GetDefaultInvertedPalette(), inverted[0]);
}

TEST(DefaultPalettesTest, GreyRampAndItsMirror)
{
    InitDefaultPalettes();
    const unsigned char* grey = GetDefaultGreyPalette();
    const unsigned char* inverted = GetDefaultInvertedPalette();
    ASSERT_NE(grey, nullptr);
    ASSERT_NE(inverted, nullptr);

    for (int c = 0; c < 3; ++c)
    {
        EXPECT_EQ(grey[c], 0);
        // Entry 255 starts at byte 3 * 255 = 765.
        EXPECT_EQ(grey[765 + c], 255);
        EXPECT_EQ(inverted[c], 255);
        EXPECT_EQ(inverted[765 + c], 0);
    }
    for (int i = 0; i < 256; ++i)
    {
        for (int c = 0; c < 3; ++c)
        {
            ASSERT_EQ(grey[3 * i + c], i) << "entry " << i;
            ASSERT_EQ(inverted[3 * i + c], 255 - i) << "entry " << i;
        }
    }
}

} // namespace
