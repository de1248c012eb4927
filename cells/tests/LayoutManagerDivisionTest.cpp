/*
 * Checks that a layout divides its area without overlaps and leaves just the gaps uncovered, by
 * painting the leaf rectangles into a counter per pixel and examining the counters. Uniform grids
 * are also held to an exact number of gap pixels. The last test covers the limits: a refused
 * layout must leave the previous tree in place and write a log line.
 */
#include "cells/LayoutManager.h"

#include "dcmjp2k/testsupport/LogCapture.h"
#include "platform/ResourceUtility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Paints every leaf rectangle into a counter per pixel of the area.
struct Coverage
{
    int width;
    int height;
    std::vector<int> count;

    // Pixels outside the area are skipped rather than counted, so this check does not notice a
    // rectangle that sticks out.
    Coverage(const LayoutManager& manager, int w, int h) : width(w), height(h), count(static_cast<std::size_t>(w * h), 0)
    {
        std::vector<LayoutRect> rects;
        manager.CalculateRects({0, 0, w, h}, manager.GetRoot(), rects);
        // Right and bottom are exclusive: a leaf from 0 to 400 covers columns 0 to 399.
        for (const LayoutRect& r : rects)
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x)
                    if (x >= 0 && y >= 0 && x < w && y < h)
                        ++count[static_cast<std::size_t>(y * w + x)];
    }
    // Answers -1 outside the area, so a neighbour probed beyond the edge cannot pass for a covered
    // pixel.
    int At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return -1;
        return count[static_cast<std::size_t>(y * width + x)];
    }
};

// No pixel is covered twice; every pixel left over lies in a one-pixel gap (a covered pixel is one
// step away in some direction), and the leaves reach all four edges of the area. Returns the
// number of pixels left over.
int ExpectExactDivision(const LayoutManager& manager, int w, int h)
{
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const Coverage coverage(manager, w, h);
    int overlaps = 0, wideGaps = 0, uncovered = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const int c = coverage.At(x, y);
            if (c > 1)
                ++overlaps;
            if (c == 0)
            {
                ++uncovered;
                bool nearLeaf = false;
                // Diagonal neighbours are needed: where a vertical and a horizontal gap cross, the
                // four leaves touch the pixel just at its corners.
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        nearLeaf = nearLeaf || coverage.At(x + dx, y + dy) == 1;
                if (!nearLeaf)
                    ++wideGaps;
            }
        }
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(wideGaps, 0);
    // Each corner must belong to exactly one leaf, so the division may not start late or stop
    // short on any side.
    EXPECT_EQ(coverage.At(0, 0), 1);
    EXPECT_EQ(coverage.At(w - 1, 0), 1);
    EXPECT_EQ(coverage.At(0, h - 1), 1);
    EXPECT_EQ(coverage.At(w - 1, h - 1), 1);
    return uncovered;
}

} // namespace

TEST(LayoutManagerDivision, UniformGridsCoverTheAreaExceptTheirOnePixelGaps)
{
    // The odd sizes do not divide evenly, which makes rounding errors show up as overlaps or extra
    // gap pixels.
    const int sizes[][2] = {{800, 600}, {1001, 601}, {97, 89}};
    for (int rows = 1; rows <= 5; ++rows)
        for (int columns = 1; columns <= 5; ++columns)
        {
            SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(columns));
            LayoutManager manager;
            manager.BuildUniformLayout(rows, columns, manager.GetRoot());
            for (const auto& size : sizes)
            {
                const int uncovered = ExpectExactDivision(manager, size[0], size[1]);
                // Uniform: exactly the gap lines stay uncovered.
                EXPECT_EQ(uncovered, (columns - 1) * size[1] + (rows - 1) * size[0] - (rows - 1) * (columns - 1));
            }
        }
}

TEST(LayoutManagerDivision, NestedXmlLayoutsCoverTheAreaExceptTheirOnePixelGaps)
{
    // The second layout combines uneven shares with containers in its first and last place, so
    // gaps of different depths meet.
    const std::vector<std::string> layouts = {
        ResourceUtility::LoadXML(612),
        "<LayoutCell rows=\"2\" columns=\"2\" widths=\"0.3,0.7\" heights=\"0.6,0.4\">"
        "<LayoutCell rows=\"2\" columns=\"1\"/><Cell/><Cell/><LayoutCell rows=\"1\" columns=\"3\" widths=\"0.2,0.5,0.3\"/>"
        "</LayoutCell>",
    };
    for (const std::string& xml : layouts)
    {
        SCOPED_TRACE(xml);
        LayoutManager manager;
        manager.LoadLayout(xml);
        // A new manager already has four cells. Without this check a refused layout would go
        // unnoticed, as the default grid passes the division test too.
        ASSERT_GT(manager.GetRoot()->GetCellCount(), 4);
        // The returned count is not compared, because the number of gap pixels depends on how the
        // containers are nested.
        for (const auto& size : {std::pair{1001, 601}, std::pair{640, 480}, std::pair{333, 211}})
            ExpectExactDivision(manager, size.first, size.second);
    }
}

TEST(LayoutManagerDivision, NegativeOrAbsurdCountsRefuseTheLayoutWithALogLine)
{
    struct Case
    {
        const char* name;
        const char* xml;
        // Text that must appear in the log line, to show that the layout was refused for the
        // intended reason.
        const char* logged;
    };
    // The limit is 256 places for the whole tree: the 16 x 16 grid uses them all, so the nested 2
    // x 2 goes past it. The count 4000000000 does not fit a 32-bit int and must be refused rather
    // than wrap to something smaller.
    const std::vector<Case> cases = {
        {"negative rows", "<LayoutCell rows=\"-2\" columns=\"4\"/>", "negative"},
        {"negative columns", "<LayoutCell rows=\"2\" columns=\" -1\"/>", "negative"},
        {"negative count in a nested container",
         "<LayoutCell rows=\"1\" columns=\"2\"><LayoutCell rows=\"2\" columns=\"-3\"/></LayoutCell>", "negative"},
        {"absurd grid", "<LayoutCell rows=\"4000000000\" columns=\"3\"/>", "256"},
        {"nesting past the limit",
         "<LayoutCell rows=\"16\" columns=\"16\"><LayoutCell rows=\"2\" columns=\"2\"/></LayoutCell>", "256"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        KastorinTest::LogCapture log;
        LayoutManager manager;
        // Three cells differ from the default four, so the checks below can tell a kept tree from
        // one that was reset.
        manager.BuildUniformLayout(1, 3, manager.GetRoot());
        manager.LoadLayout(test.xml);
        EXPECT_EQ(manager.GetRoot()->GetCellCount(), 3);
        EXPECT_EQ(manager.GetRoot()->GetColumns(), 3);
        const auto lines = log.Matching("layout refused");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines.front().find("LayoutManager::LoadLayout"), std::string::npos);
        EXPECT_NE(lines.front().find(test.logged), std::string::npos) << lines.front();
    }

    KastorinTest::LogCapture log;
    LayoutManager manager;
    // 10000 places are refused here as well, and the default grid of four remains.
    manager.BuildUniformLayout(100, 100, manager.GetRoot());
    EXPECT_EQ(manager.GetRoot()->GetCellCount(), 4);
    EXPECT_EQ(log.Matching("LayoutManager::BuildUniformLayout: 100 x 100").size(), 1u);

    // A layout inside the limits logs nothing.
    manager.LoadLayout("<LayoutCell rows=\"16\" columns=\"16\"/>");
    EXPECT_EQ(manager.GetRoot()->GetCellCount(), 256);
    // The one line found is left from the 100 x 100 call above.
    EXPECT_TRUE(log.Matching("refused").size() == 1u);
}
