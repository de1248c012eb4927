// What a file holds is counted at every point where its reading needs memory, the moment a count
// passes from one form of its bytes to another included. The allocator of this executable says
// when those points are.

#include "dcmtk/config/osconfig.h"

#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "foundation/testsupport/FailingAllocations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{

// What the observer compares the account with; set before, read after the load on the same thread.
std::uint64_t g_before = 0;
std::uint64_t g_whole = 0;
bool g_reached = false;
std::uint64_t g_least = std::numeric_limits<std::uint64_t>::max();

void ObserveHeld()
{
    const std::uint64_t held = QevDatapackage::PixelBudget::Instance().HeldBytes();
    const std::uint64_t mine = held > g_before ? held - g_before : 0;
    if (mine >= g_whole)
        g_reached = true;
    else if (g_reached)
        g_least = std::min(g_least, mine);
}

} // namespace

// The pixels of a deflated file are kept where they were inflated: the count of the inflated
// bytes becomes theirs without a moment uncounted, at no allocation after the count reached them.
TEST(InflatedBytes, TheirCountPassesToThePixelsKeptInThemWithoutAGap)
{
    KastorinTest::DicomTestWriter writer;
    writer.SetImage(512, 512, 16, false, 1, 1).FillRamp(7);
    const std::vector<unsigned char> bytes = writer.WriteMemory(EXS_DeflatedLittleEndianExplicit);
    ASSERT_FALSE(bytes.empty());
    g_before = QevDatapackage::PixelBudget::Instance().HeldBytes();
    g_whole = 512u * 512u * 2u;
    std::shared_ptr<QevDatapackage::QevDicomImage> image;
    KastorinTest::FailingAllocations::ObserveOnThisThread(&ObserveHeld);
    const bool loaded = QevDatapackage::LoadFromMemory(bytes.data(), bytes.size(), image);
    KastorinTest::FailingAllocations::ObserveOnThisThread(nullptr);
    ASSERT_TRUE(loaded && image);
    ASSERT_NE(image->GetPixelData(), nullptr) << image->GetPixelDataProblem();
    EXPECT_TRUE(g_reached);
    EXPECT_EQ(g_least, std::numeric_limits<std::uint64_t>::max())
        << "counted " << g_least << " of " << g_whole << " bytes";
    EXPECT_GE(QevDatapackage::PixelBudget::Instance().HeldBytes() - g_before, g_whole);
}
