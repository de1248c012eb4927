/*
 * Pins down how a layout tree is built, from counts or from XML, and how it is turned into pixel
 * rectangles. Most tests build a tree, look at its nodes, then compare the rectangles for a given
 * area with values worked out by hand. In these, N(x) means rounding to the nearest integer with
 * halves going up, and right and bottom edges are exclusive. Others feed in odd or unusable
 * documents and check what is tolerated, what is ignored and what leaves the tree untouched.
 */
#include "cells/LayoutManager.h"

#include "platform/ResourceUtility.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// Must stay in the namespace of LayoutRect: googletest finds it by argument-dependent lookup, and
// inside the unnamed namespace below it would not be used for failure messages.
void PrintTo(const LayoutRect& r, std::ostream* os)
{
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace
{

using Rects = std::vector<LayoutRect>;

// Starts from an empty list on every call, so results of two layouts cannot mix.
Rects RectsOf(const LayoutManager& manager, const LayoutRect& area)
{
    Rects out;
    manager.CalculateRects(area, manager.GetRoot(), out);
    return out;
}

// The width 1001 leaves 1000 after the gap: 250 for the left part and 750 for the right. The left
// part has three rows, N(599 / 3) = 200 high, with 199 for the last. The right part has 748 for
// three columns, so 249, 249 and the remaining 250. All left leaves come before the right ones.
const Rects kResource612In1001x601 = {
    {0, 0, 250, 200},   {0, 201, 250, 401},   {0, 402, 250, 601},   {251, 0, 500, 300},   {501, 0, 750, 300},
    {751, 0, 1001, 300}, {251, 301, 500, 601}, {501, 301, 750, 601}, {751, 301, 1001, 601},
};

} // namespace

TEST(LayoutManager, StartsAsTwoByTwoGridWithOnePixelGaps)
{
    LayoutManager manager;
    EXPECT_EQ(manager.GetSpacing(), 1);
    // Type 1 is a node that is divided further, type 2 a leaf that receives a rectangle.
    EXPECT_EQ(manager.GetRoot()->GetType(), 1);
    EXPECT_EQ(manager.GetRoot()->GetCellCount(), 4);
    EXPECT_EQ(manager.GetRoot()->GetChildren().front()->GetType(), 2);
    // Available width 799: N(399.5) = 400; available height 599: N(299.5) = 300.
    const Rects expected = {{0, 0, 400, 300}, {401, 0, 800, 300}, {0, 301, 400, 600}, {401, 301, 800, 600}};
    EXPECT_EQ(RectsOf(manager, {0, 0, 800, 600}), expected);
}

TEST(LayoutManager, UniformGridsSplitEvenlyAndLastColumnAbsorbsRounding)
{
    LayoutManager manager;
    manager.BuildUniformLayout(3, 3, manager.GetRoot());
    ASSERT_EQ(manager.GetRoot()->GetCellCount(), 9);
    const Rects rects = RectsOf(manager, {0, 0, 100, 100});
    ASSERT_EQ(rects.size(), 9u);
    // Two gaps leave 98 pixels, and N(98 / 3) = 33. The first two tracks take 33 each and the last
    // gets the remaining 32. Width and height are equal, so one table serves both directions.
    const int edges[3][2] = {{0, 33}, {34, 67}, {68, 100}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(rects[r * 3 + c], (LayoutRect{edges[c][0], edges[r][0], edges[c][1], edges[r][1]}))
                << "row " << r << " column " << c;

    // An offset area: 1 x 4 in [10, 20) x [5, 16): available width 7, N(1.75) = 2.
    manager.BuildUniformLayout(1, 4, manager.GetRoot());
    // Three columns of 2 and three gaps use 9 of the 10 pixels, so the last column is just 1 wide.
    const Rects strip = {{10, 5, 12, 16}, {13, 5, 15, 16}, {16, 5, 18, 16}, {19, 5, 20, 16}};
    EXPECT_EQ(RectsOf(manager, {10, 5, 20, 16}), strip);
}

TEST(LayoutManager, UniformLayoutIgnoresZeroColumnsAndEmptiesOnZeroRows)
{
    LayoutManager manager;
    // Three cells instead of the default four, so that an ignored call can be told from a reset.
    manager.BuildUniformLayout(1, 3, manager.GetRoot());
    manager.BuildUniformLayout(2, 0, manager.GetRoot());
    EXPECT_EQ(manager.GetRoot()->GetCellCount(), 3);
    manager.BuildUniformLayout(2, -1, manager.GetRoot());
    EXPECT_EQ(manager.GetRoot()->GetCellCount(), 3);
    manager.BuildUniformLayout(100000, 100000, manager.GetRoot()); // absurd: refused
    EXPECT_EQ(manager.GetRoot()->GetCellCount(), 3);

    // Rows and columns differ here: zero columns left the grid alone, while zero rows remove all
    // the cells.
    manager.BuildUniformLayout(0, 2, manager.GetRoot());
    EXPECT_EQ(manager.GetRoot()->GetCellCount(), 0);
    EXPECT_TRUE(RectsOf(manager, {0, 0, 100, 100}).empty());
    manager.BuildUniformLayout(-3, 2, manager.GetRoot());
    EXPECT_EQ(manager.GetRoot()->GetCellCount(), 0);
    // A negative row count is not stored as given; it reads back as 0.
    EXPECT_EQ(manager.GetRoot()->GetRows(), 0);
}

TEST(LayoutManager, ShippedResource612NumbersNestedLeavesDepthFirst)
{
    const std::string xml = ResourceUtility::LoadXML(612);
    // The exact length and the CRLF at both ends show that the resource arrives byte for byte,
    // without line-end conversion or a trailing terminator.
    ASSERT_EQ(xml.size(), 170u);
    EXPECT_EQ(xml.substr(0, 23), "<?xml version=\"1.0\"?>\r\n");
    EXPECT_EQ(xml.substr(xml.size() - 15), "</LayoutCell>\r\n");

    LayoutManager manager;
    manager.LoadLayout(xml);
    const auto& root = manager.GetRoot();
    EXPECT_EQ(root->GetCellCount(), 9);
    EXPECT_EQ(root->GetRows(), 1);
    EXPECT_EQ(root->GetColumns(), 2);
    ASSERT_EQ(root->GetChildren().size(), 2u);
    EXPECT_DOUBLE_EQ(root->GetChildren()[0]->GetWidthShare(), 0.25);
    EXPECT_DOUBLE_EQ(root->GetChildren()[1]->GetWidthShare(), 0.75);
    // The rectangles also prove the order: the left container is finished before the right one
    // begins, so cell numbers follow the tree and not the rows on screen.
    EXPECT_EQ(RectsOf(manager, {0, 0, 1001, 601}), kResource612In1001x601);
}

// Guards the offset of nested containers: the inner grid must be laid out from the top of its own
// row, or it would cover the leaf above it.
TEST(LayoutManager, NestedContainerInLowerRowStartsAtItsOwnTop)
{
    LayoutManager manager;
    manager.LoadLayout("<LayoutCell rows=\"2\" columns=\"1\" heights=\"0.5,0.5\">"
                       "<Cell/>"
                       "<LayoutCell rows=\"2\" columns=\"2\"/>"
                       "</LayoutCell>");
    ASSERT_EQ(manager.GetRoot()->GetCellCount(), 5);
    // Area 0..101 high: available 100, top row [0, 50), lower row [51, 101); in it available 49,
    // N(24.5) = 25: [51, 76) and [77, 101). Width 0..11: available 10, [0, 5) and [6, 11).
    const Rects expected = {{0, 0, 11, 50}, {0, 51, 5, 76}, {6, 51, 11, 76}, {0, 77, 5, 101}, {6, 77, 11, 101}};
    EXPECT_EQ(RectsOf(manager, {0, 0, 11, 101}), expected);
}

TEST(LayoutManager, ChildElementsFillPlacesRowByRow)
{
    struct Case
    {
        const char* name;
        const char* xml;
        int cells;
        // Types of the root's direct children, while the cell count covers the leaves at all
        // depths.
        std::vector<int> childTypes;
    };
    // In the first case the comments and the text are passed over: the first container has two
    // leaves and the bare LayoutCell is a 1 x 1 container with one, which makes 3. In the second,
    // the lower-case element is a plain leaf and its rows are ignored, so the leaves are 1 + 1 + 2
    // = 4. In the third, the one child given has three leaves and the three places without an
    // element add one each, giving 6.
    const std::vector<Case> cases = {
        {"comment takes no place",
         "<LayoutCell rows=\"1\" columns=\"2\"><!-- c --><LayoutCell columns=\"2\"/>text<!-- d --><LayoutCell/></LayoutCell>",
         3, {1, 1}},
        {"other element names are leaves",
         "<LayoutCell rows=\"1\" columns=\"3\"><X/><layoutcell rows=\"4\"/><LayoutCell rows=\"2\"/></LayoutCell>", 4, {2, 2, 1}},
        {"missing children are leaves", "<LayoutCell rows=\"2\" columns=\"2\"><LayoutCell rows=\"3\"/></LayoutCell>", 6,
         {1, 2, 2, 2}},
        {"surplus children are ignored",
         "<LayoutCell rows=\"1\" columns=\"1\"><LayoutCell columns=\"2\"/><LayoutCell columns=\"5\"/></LayoutCell>", 2, {1}},
        {"absent rows and columns are 1", "<LayoutCell/>", 1, {2}},
        {"counts are leading integers", "<LayoutCell rows=\" 2abc\" columns=\"3.9\"/>", 6, {2, 2, 2, 2, 2, 2}},
        {"text without number is absent", "<LayoutCell rows=\"two\" columns=\"x3\"/>", 1, {2}},
        {"zero columns give no cells", "<LayoutCell rows=\"3\" columns=\"0\"><LayoutCell/></LayoutCell>", 0, {}},
        {"declaration, comment and other roots are skipped",
         "<?xml version=\"1.0\"?><!-- x --><Other rows=\"5\"/><LayoutCell columns=\"2\"/><LayoutCell columns=\"7\"/>", 2,
         {2, 2}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        LayoutManager manager;
        manager.LoadLayout(test.xml);
        const auto& root = manager.GetRoot();
        EXPECT_EQ(root->GetCellCount(), test.cells);
        std::vector<int> types;
        for (const auto& child : root->GetChildren())
            types.push_back(child->GetType());
        EXPECT_EQ(types, test.childTypes);
        // Every leaf must yield a rectangle, otherwise rectangles and cells could not be matched
        // by index.
        EXPECT_EQ(RectsOf(manager, {0, 0, 640, 480}).size(), static_cast<std::size_t>(test.cells));
    }
}

TEST(LayoutManager, ShareListsSkipEmptyPiecesAndSplitWhatIsLeftForMissingOnes)
{
    struct Case
    {
        const char* name;
        const char* widths;
        std::vector<double> shares;
    };
    // An empty piece is skipped and the next one moves up, but a piece without a number, such as
    // x, keeps its place with share 0. What the given shares leave of 1 is split among the missing
    // ones: after 0.5, two columns get 0.25 each. After 0.7 and 0.6 nothing is left, and the third
    // gets 0 rather than a negative share.
    const std::vector<Case> cases = {
        {"empty pieces are skipped", ",0.5,,0.25,", {0.5, 0.25, 0.25}},
        {"surplus pieces are ignored", "0.2,0.3,0.5,0.9", {0.2, 0.3, 0.5}},
        {"missing pieces share the rest", "0.5", {0.5, 0.25, 0.25}},
        {"missing pieces get nothing when the rest is used up", "0.7,0.6", {0.7, 0.6, 0.0}},
        {"empty list is equal shares", "", {1.0 / 3, 1.0 / 3, 1.0 / 3}},
        {"numbers are read from the start of a piece", " 0.1abc,x,+0.2", {0.1, 0.0, 0.2}},
        {"negative and non-finite shares are 0", "-0.5,nan,inf", {0.0, 0.0, 0.0}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        LayoutManager manager;
        manager.LoadLayout(std::string("<LayoutCell rows=\"1\" columns=\"3\" widths=\"") + test.widths + "\"/>");
        const auto& children = manager.GetRoot()->GetChildren();
        ASSERT_EQ(children.size(), 3u);
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_DOUBLE_EQ(children[c]->GetWidthShare(), test.shares[c]) << "column " << c;
            // The single row has no height given and so takes the whole.
            EXPECT_DOUBLE_EQ(children[c]->GetHeightShare(), 1.0);
        }
    }

    // Heights follow the same rules, per row; every place of a row gets the row's share.
    LayoutManager manager;
    manager.LoadLayout("<LayoutCell rows=\"2\" columns=\"2\" heights=\"0.4\"/>");
    const auto& children = manager.GetRoot()->GetChildren();
    ASSERT_EQ(children.size(), 4u);
    // Children are stored row by row: 0 and 1 are the upper row with 0.4, 2 and 3 the lower one
    // with the remaining 0.6.
    EXPECT_DOUBLE_EQ(children[0]->GetHeightShare(), 0.4);
    EXPECT_DOUBLE_EQ(children[1]->GetHeightShare(), 0.4);
    EXPECT_DOUBLE_EQ(children[2]->GetHeightShare(), 0.6);
    EXPECT_DOUBLE_EQ(children[3]->GetWidthShare(), 0.5);
}

TEST(LayoutManager, UnusableDocumentsLeaveTheTreeAsItWas)
{
    // These fail in different ways: some do not parse, some have no LayoutCell at the top, and the
    // last two ask for too many places. The nested one needs 100 + 100 + 100 = 300, although each
    // grid alone would pass.
    const std::vector<std::string> documents = {
        "",
        "<LayoutCell rows=\"2\"",
        "<LayoutCell rows=\"1\" columns=\"2\"><LayoutCell></LayoutCell>",
        "<Layout rows=\"1\" columns=\"2\"/>",
        "<?xml version=\"1.0\"?><!-- only a comment -->",
        "<LayoutCell rows=\"100000\" columns=\"100000\"/>",
        // Small grids nested deep enough to pass the place limit in total.
        "<LayoutCell rows=\"10\" columns=\"10\"><LayoutCell rows=\"10\" columns=\"10\"><LayoutCell rows=\"10\" "
        "columns=\"10\"/></LayoutCell></LayoutCell>",
    };
    for (const std::string& xml : documents)
    {
        SCOPED_TRACE(xml);
        LayoutManager manager;
        // Loaded first so that there is a tree to lose; its nine cells and uneven shares differ
        // from the default grid.
        manager.LoadLayout(ResourceUtility::LoadXML(612));
        manager.LoadLayout(xml);
        EXPECT_EQ(manager.GetRoot()->GetCellCount(), 9);
        EXPECT_EQ(RectsOf(manager, {0, 0, 1001, 601}), kResource612In1001x601);
    }
}

TEST(LayoutManager, RectanglesStayInsideTheAreaAndAreNeverInverted)
{
    struct Case
    {
        const char* name;
        const char* xml;
        LayoutRect area;
    };
    // Each case strains the arithmetic differently. A share of 1e300 gives a width far beyond the
    // range of int, twelve columns need eleven gap pixels in an area 5 wide, and the last area has
    // its right edge left of its left edge.
    const std::vector<Case> cases = {
        {"shares above the whole", "<LayoutCell rows=\"2\" columns=\"3\" widths=\"0.8,0.8,0.8\" heights=\"5,5\"/>",
         {0, 0, 300, 200}},
        {"huge share", "<LayoutCell rows=\"1\" columns=\"2\" widths=\"1e300,1\"/>", {0, 0, 300, 200}},
        {"area smaller than its gaps", "<LayoutCell rows=\"12\" columns=\"12\"/>", {5, 5, 10, 8}},
        {"inverted area", "<LayoutCell rows=\"2\" columns=\"2\"/>", {50, 50, 10, 10}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        LayoutManager manager;
        manager.LoadLayout(test.xml);
        const Rects rects = RectsOf(manager, test.area);
        // Leaves without room must still get a rectangle, if an empty one.
        ASSERT_EQ(rects.size(), static_cast<std::size_t>(manager.GetRoot()->GetCellCount()));
        // For an inverted area the bound falls back to the left edge: with left 50 and right 10,
        // every rectangle has to be empty at 50.
        const int areaRight = std::max(test.area.right, test.area.left);
        const int areaBottom = std::max(test.area.bottom, test.area.top);
        for (const LayoutRect& r : rects)
        {
            EXPECT_LE(r.left, r.right);
            EXPECT_LE(r.top, r.bottom);
            EXPECT_GE(r.left, test.area.left);
            EXPECT_GE(r.top, test.area.top);
            EXPECT_LE(r.right, areaRight);
            EXPECT_LE(r.bottom, areaBottom);
        }
    }

    // Shares above the whole: the first column takes N(298 * 0.8) = 238, the second is cut at the
    // edge and the last one is empty at the area's right.
    LayoutManager manager;
    manager.LoadLayout("<LayoutCell rows=\"1\" columns=\"3\" widths=\"0.8,0.8,0.8\"/>");
    // The second column would run from 239 to 477 and is cut at 300. The third would start beyond
    // the edge, so it is moved back to 300 with no width.
    const Rects expected = {{0, 0, 238, 10}, {239, 0, 300, 10}, {300, 0, 300, 10}};
    EXPECT_EQ(RectsOf(manager, {0, 0, 300, 10}), expected);
}
