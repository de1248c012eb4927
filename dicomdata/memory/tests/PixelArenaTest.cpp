#include "dicomdata/memory/PixelArena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

using QevDatapackage::PixelArena;

namespace
{

constexpr std::size_t kBlock = std::size_t(4) << 20;

bool AllBytesAre(const unsigned char* bytes, std::size_t count, unsigned char value)
{
    return std::all_of(bytes, bytes + count, [value](unsigned char b) { return b == value; });
}

class PixelArenaTest : public ::testing::TestWithParam<bool> // huge pages asked for or not
{
};

TEST_P(PixelArenaTest, PiecesAreAlignedAndApart)
{
    PixelArena arena(kBlock, GetParam());
    EXPECT_EQ(arena.Allocate(0), nullptr);
    // Sizes that would wrap when rounded up to whole pages get nothing, not a piece of no bytes.
    EXPECT_EQ(arena.Allocate(std::numeric_limits<std::size_t>::max()), nullptr);
    EXPECT_EQ(arena.Allocate(std::numeric_limits<std::size_t>::max() - 100), nullptr);
    std::vector<std::shared_ptr<unsigned char>> pieces;
    const std::size_t sizes[] = {1, 4095, 4096, 4097, 300000, 524288};
    for (const std::size_t size : sizes)
    {
        pieces.push_back(arena.Allocate(size));
        ASSERT_NE(pieces.back(), nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pieces.back().get()) % 4096, 0u);
    }
    // Each piece filled with its own byte keeps it: no piece overlaps another.
    for (std::size_t k = 0; k < pieces.size(); ++k)
        std::memset(pieces[k].get(), int(k + 1), sizes[k]);
    for (std::size_t k = 0; k < pieces.size(); ++k)
        EXPECT_TRUE(AllBytesAre(pieces[k].get(), sizes[k], static_cast<unsigned char>(k + 1))) << k;
    EXPECT_EQ(arena.MappingCount(), 1u);
}

// Without blocks kept for reuse, a block is unmapped with its last piece, in whatever order the
// pieces went, and so is the mapping of a piece larger than a quarter of a block; the block new
// pieces come from stays and is used again.
TEST_P(PixelArenaTest, MappingsGoWithTheirLastPiece)
{
    PixelArena arena(kBlock, GetParam(), 0);
    std::vector<std::shared_ptr<unsigned char>> pieces;
    for (int k = 0; k < 9; ++k) // two blocks' worth: 8 pieces fill the first
        pieces.push_back(arena.Allocate(kBlock / 8));
    EXPECT_EQ(arena.MappingCount(), 2u);
    auto large = arena.Allocate(kBlock / 4 + 1);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(arena.MappingCount(), 3u);
    std::memset(large.get(), 7, kBlock / 4 + 1);
    large.reset();
    EXPECT_EQ(arena.MappingCount(), 2u);

    for (int k : {3, 0, 7, 1, 6, 2, 5})
        pieces[std::size_t(k)].reset();
    EXPECT_EQ(arena.MappingCount(), 2u);
    pieces[4].reset();
    EXPECT_EQ(arena.MappingCount(), 1u);
    EXPECT_EQ(arena.MappedBytes(), kBlock);

    unsigned char* const start = pieces[8].get();
    pieces[8].reset();
    EXPECT_EQ(arena.MappingCount(), 1u);
    const auto again = arena.Allocate(100);
    EXPECT_EQ(again.get(), start);
    EXPECT_EQ(arena.MappingCount(), 1u);
}

// Emptied blocks are kept up to the bound and used again before anything new is mapped: a series
// opened after another reuses its memory.
TEST_P(PixelArenaTest, EmptiedBlocksAreKeptUpToTheBoundAndUsedAgain)
{
    PixelArena arena(kBlock, GetParam(), kBlock); // one block kept
    std::vector<std::shared_ptr<unsigned char>> pieces;
    for (int k = 0; k < 17; ++k) // two full blocks and a third, current one
        pieces.push_back(arena.Allocate(kBlock / 8));
    std::memset(pieces[0].get(), 1, kBlock / 8);
    ASSERT_EQ(arena.MappingCount(), 3u);
    std::vector<unsigned char*> firstTwo;
    for (int k = 0; k < 16; ++k)
        firstTwo.push_back(pieces[std::size_t(k)].get());
    for (int k = 0; k < 16; ++k)
        pieces[std::size_t(k)].reset();
    EXPECT_EQ(arena.MappingCount(), 2u); // the current one and one kept

    // The current block fills up; the next block is the kept one, not a new mapping.
    for (int k = 0; k < 8; ++k)
        pieces.push_back(arena.Allocate(kBlock / 8));
    EXPECT_EQ(arena.MappingCount(), 2u);
    EXPECT_NE(std::find(firstTwo.begin(), firstTwo.end(), pieces.back().get()), firstTwo.end());
    std::memset(pieces.back().get(), 5, kBlock / 8);
    EXPECT_TRUE(AllBytesAre(pieces.back().get(), kBlock / 8, 5));
}

TEST_P(PixelArenaTest, PiecesOutliveTheArena)
{
    std::shared_ptr<unsigned char> piece;
    {
        PixelArena arena(kBlock, GetParam());
        piece = arena.Allocate(10000);
        ASSERT_NE(piece, nullptr);
    }
    std::memset(piece.get(), 9, 10000);
    EXPECT_TRUE(AllBytesAre(piece.get(), 10000, 9));
    piece.reset(); // unmaps through the arena's state, which it kept alive
}

// A scan drops thousands of small files one at a time while a piece before them lives on: their
// pages go back a few calls at a time, neighbours together, and no more than kGiveBackBytes of a
// block waits; a piece of that size or more goes back at once. The pages are used again whole.
TEST_P(PixelArenaTest, SmallPiecesGiveTheirPagesBackTogether)
{
    constexpr std::size_t kBlock32 = std::size_t(32) << 20;
    constexpr std::size_t kSmall = 3 * 4096; // a 64 x 64 slice with its header
    PixelArena arena(kBlock32, GetParam(), 0);
    const auto kept = arena.Allocate(4096); // the block stays in use
    ASSERT_NE(kept, nullptr);
    constexpr std::size_t kPieces = 1000;
    for (std::size_t k = 0; k < kPieces; ++k)
    {
        auto piece = arena.Allocate(kSmall);
        ASSERT_NE(piece, nullptr);
        std::memset(piece.get(), int(k % 251), kSmall);
    } // each dropped as soon as it is read
    const std::size_t dropped = kPieces * kSmall;
    EXPECT_LE(arena.GiveBackCalls(), dropped / PixelArena::kGiveBackBytes + 1);
    EXPECT_GT(arena.GivenBackBytes(), dropped - PixelArena::kGiveBackBytes);
    EXPECT_LE(arena.GivenBackBytes(), dropped);

    // Pieces that alternate with living ones give back what lies between them and no more (with
    // what was held of the pieces before).
    const std::size_t bytesBeforeGaps = arena.GivenBackBytes();
    const std::size_t held = dropped - bytesBeforeGaps;
    std::vector<std::shared_ptr<unsigned char>> living;
    for (std::size_t k = 0; k < 400; ++k)
    {
        auto piece = arena.Allocate(kSmall);
        ASSERT_NE(piece, nullptr);
        if (k % 2 == 0)
            living.push_back(std::move(piece));
    }
    EXPECT_GT(arena.GivenBackBytes(), bytesBeforeGaps);
    EXPECT_LE(arena.GivenBackBytes() - bytesBeforeGaps, held + 200 * kSmall);
    EXPECT_EQ(arena.MappingCount(), 1u);
    const std::size_t large = PixelArena::kGiveBackBytes;
    const std::size_t bytesBefore = arena.GivenBackBytes();
    arena.Allocate(large).reset();
    EXPECT_GE(arena.GivenBackBytes() - bytesBefore, large);

    for (const auto& piece : living)
    {
        std::memset(piece.get(), 7, kSmall);
        EXPECT_TRUE(AllBytesAre(piece.get(), kSmall, 7));
    }
}

// Readers on several threads take and drop pieces at once: every piece is whole and its own.
TEST_P(PixelArenaTest, ThreadsTakeAndDropPiecesAtOnce)
{
    PixelArena arena(kBlock, GetParam(), 2 * kBlock);
    const int threads = 6;
    std::vector<std::thread> workers;
    std::vector<int> failures(threads, 0);
    for (int t = 0; t < threads; ++t)
    {
        workers.emplace_back([&arena, &failures, t] {
            std::vector<std::shared_ptr<unsigned char>> kept;
            for (int k = 0; k < 200; ++k)
            {
                const std::size_t size = 1000 + std::size_t(k % 7) * 20000;
                auto piece = arena.Allocate(size);
                if (!piece)
                {
                    ++failures[std::size_t(t)];
                    continue;
                }
                std::memset(piece.get(), t + 1, size);
                if (k % 3 == 0)
                    kept.push_back(std::move(piece));
            }
            for (const auto& piece : kept)
                if (!AllBytesAre(piece.get(), 1000, static_cast<unsigned char>(t + 1)))
                    ++failures[std::size_t(t)];
        });
    }
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(failures, std::vector<int>(threads, 0));
    EXPECT_LE(arena.MappingCount(), 3u); // the block pieces come from and two kept ones
}

// Where a whole block cannot be mapped (a process near its limit of address space), a small piece
// still can be, on its own, and goes with its piece; what cannot be mapped at all is refused.
TEST(PixelArena, PiecesAreMappedOnTheirOwnWhenNoBlockCanBe)
{
    PixelArena arena(std::size_t(1) << 60); // a block past any process's address space
    std::shared_ptr<unsigned char> first = arena.Allocate(40000);
    std::shared_ptr<unsigned char> second = arena.Allocate(40000);
    ASSERT_TRUE(first && second);
    std::memset(first.get(), 1, 40000);
    std::memset(second.get(), 2, 40000);
    EXPECT_TRUE(AllBytesAre(first.get(), 40000, 1));
    EXPECT_EQ(arena.MappingCount(), 2u);
    first.reset();
    second.reset();
    EXPECT_EQ(arena.MappingCount(), 0u);
    EXPECT_EQ(arena.Allocate(std::size_t(1) << 61), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Pages, PixelArenaTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Huge") : std::string("Small"); });

} // namespace
