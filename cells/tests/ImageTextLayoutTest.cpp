/*
 * Checks how the corner-text layout XML becomes panels, lines and items, and how its placeholders
 * become printf formats. One large document covers the reading rules together, and small ones
 * cover colours, reloading and loose attribute syntax. A table of cases then pins the format
 * conversion, and a last test prints through a converted format.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cells/ImageTextLayout.h"

namespace
{

// Builds one text item whose name is the tag with an N in front. The values go in unescaped, so
// they must not contain quotes or markup characters.
std::string Item(const std::string& tag, const std::string& formatType, const std::string& format,
                 const std::string& color = "255,255,255,255", const std::string& family = "Arial",
                 const std::string& disabled = "false")
{
    return "<Item Name=\"N" + tag + "\" FontFamily=\"" + family + "\" FontSize=\"12\" Tag=\"" + tag +
           "\" ForegroundColor=\"" + color + "\" FormatType=\"" + formatType + "\" Format=\"" + format +
           "\" IsDisabled=\"" + disabled + "\" IsReadOnly=\"true\" BackgroundColor=\"0,0,0,0\"/>";
}

// The outer Item elements are lines and the inner ones the texts on them. Valid and invalid
// entries are mixed on purpose, so the tests can check that a bad one vanishes without taking its
// neighbours along.
const std::string kLayout =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<Root xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    " <TopLeft>\n"
    "  <Item>" + Item("00100010", "String", "{0} ", "255,255,255,255", "Arial Bold") + "</Item>\n"
    "  <Item>" + Item("00200011", "String", "S: {0} ") + "<!-- a comment -->" +
    Item("0073100B", "String", "I: {0}") + "</Item>\n"
    " </TopLeft>\n"
    " <Center/>\n"
    " <Unknown><Item>" + Item("00080060", "String", "{0}") + "</Item></Unknown>\n"
    " <BottomRight>\n"
    "  <Item>" + Item("00731001", "Double", "Zoom: {0:0.00}") + "</Item>\n"
    "  <Item>" + Item("0028105", "Double", "seven characters") + Item("00281051", "Double", "WW: {0:0}", "1,2") +
    Item("00281050", "Int", "WL: {0:0}") + Item("002810510000", "Double", "WW:{0:0}", "300,-1,2", "Arial", "true") +
    "</Item>\n"
    "  <Item/>\n"
    " </BottomRight>\n"
    " <Bottom></Bottom>\n"
    "</Root>\n";

} // namespace

TEST(ImageTextLayout, ReadsPositionsLinesAndItemsInDocumentOrder)
{
    ImageTextLayout layout;
    ASSERT_TRUE(layout.Load(kLayout));
    // Center and Unknown add no panel, while Bottom, written with an opening and a closing tag,
    // adds an empty one.
    EXPECT_EQ(layout.GetPanels().size(), 3u) << "TopLeft, BottomRight and the empty Bottom";
    ASSERT_NE(layout.GetPanel(ImageTextLayout::Bottom), nullptr);
    EXPECT_TRUE(layout.GetPanel(ImageTextLayout::Bottom)->empty());

    const auto topLeft = layout.GetPanel(ImageTextLayout::TopLeft);
    ASSERT_NE(topLeft, nullptr);
    ASSERT_EQ(topLeft->size(), 2u);
    ASSERT_EQ((*topLeft)[0]->size(), 1u);
    const ImageTextLayout::TextItem& name = *(*topLeft)[0]->at(0);
    // The tag is read as hexadecimal, four digits for the group and four for the element; 0073100B
    // below gives 0x0073 and 0x100B.
    EXPECT_EQ(name.group, 0x0010);
    EXPECT_EQ(name.element, 0x0010);
    EXPECT_EQ(name.name, "N00100010");
    // The family in the file is replaced while loading, and the bold one maps to a different face
    // than plain Arial does.
    EXPECT_EQ(name.face, "Microsoft YaHei UI Bold");
    EXPECT_EQ(name.fontSize, 12);
    EXPECT_EQ(name.format, "%s ");
    EXPECT_EQ(name.formatType, "String");
    // Four parts are given but the top byte stays 0, so the fourth one does not reach the stored
    // colour.
    EXPECT_EQ(name.color, 0x00FFFFFFu);
    EXPECT_TRUE(name.enabled);
    ASSERT_EQ((*topLeft)[1]->size(), 2u);
    EXPECT_EQ((*topLeft)[1]->at(0)->face, "Microsoft YaHei");
    EXPECT_EQ((*topLeft)[1]->at(1)->group, 0x0073);
    EXPECT_EQ((*topLeft)[1]->at(1)->element, 0x100B);
    EXPECT_EQ((*topLeft)[1]->at(1)->format, "I: %s");

    const auto bottomRight = layout.GetPanel(ImageTextLayout::BottomRight);
    ASSERT_NE(bottomRight, nullptr);
    ASSERT_EQ(bottomRight->size(), 3u) << "an empty line is still a line";
    EXPECT_EQ((*bottomRight)[0]->at(0)->format, "Zoom: %.2f");
    // A seven-character tag, two colour parts and an unknown format type are dropped; a long tag
    // is read from its first eight characters.
    ASSERT_EQ((*bottomRight)[1]->size(), 1u);
    // The survivor is the last of the four items on this line, whose tag 002810510000 is cut to
    // 00281051.
    const ImageTextLayout::TextItem& width = *(*bottomRight)[1]->at(0);
    EXPECT_EQ(width.group, 0x0028);
    EXPECT_EQ(width.element, 0x1051);
    // 300 keeps 44, -1 keeps 255 and 2 stays 2; the first part lands in the lowest byte.
    EXPECT_EQ(width.color, 44u + 255u * 256u + 2u * 65536u) << "each part keeps its low 8 bits";
    // A disabled item stays in its line and is merely marked.
    EXPECT_FALSE(width.enabled);
    EXPECT_TRUE((*bottomRight)[2]->empty());
}

// Each channel is read from its place in the list: an empty one is 0 and moves no other.
TEST(ImageTextLayout, ColourChannelsKeepTheirPlaces)
{
    // The first channel is the lowest byte, so \"0,0,255\" becomes 0xFF0000. A trailing comma
    // still makes a third, empty part: \"1,2,\" loads, whereas \"1,2\" drops the item in the test
    // above.
    const std::pair<std::string, std::uint32_t> cases[] = {
        {"255,,0,255", 0x0000FFu},
        {",255,0", 0x00FF00u},
        {"1,2,", 0x000201u},
        {"0,0,255", 0xFF0000u},
    };
    for (const auto& [colour, expected] : cases)
    {
        ImageTextLayout layout;
        ASSERT_TRUE(layout.Load("<Root><TopLeft><Item>" + Item("00080060", "String", "{0}", colour) +
                                "</Item></TopLeft></Root>"));
        const auto topLeft = layout.GetPanel(ImageTextLayout::TopLeft);
        // Stops the test before the element access below, which needs a panel with one line and
        // one item.
        ASSERT_TRUE(topLeft && topLeft->size() == 1u && (*topLeft)[0]->size() == 1u) << colour;
        EXPECT_EQ((*topLeft)[0]->at(0)->color, expected) << colour;
    }
}

TEST(ImageTextLayout, ANewLayoutReplacesOnlyThePositionsItNames)
{
    ImageTextLayout layout;
    ASSERT_TRUE(layout.Load(kLayout));
    const std::string topLeftOnly = "<Root><TopLeft/></Root>";
    ASSERT_TRUE(layout.Load(topLeftOnly));
    // Naming a position is enough to replace it, even with nothing inside; BottomRight is not
    // named and keeps its three lines.
    EXPECT_TRUE(layout.GetPanel(ImageTextLayout::TopLeft)->empty());
    EXPECT_EQ(layout.GetPanel(ImageTextLayout::BottomRight)->size(), 3u);

    EXPECT_FALSE(layout.Load("<Root><TopLeft></Root>")) << "does not parse";
    EXPECT_FALSE(layout.Load("<Layout><TopLeft/></Layout>")) << "no Root";
    // The two refused documents changed nothing, although both mention TopLeft.
    EXPECT_EQ(layout.GetPanels().size(), 3u);

    // Unlike the refused documents above, this load reports success and leaves no panel behind.
    EXPECT_TRUE(layout.Load(""));
    EXPECT_TRUE(layout.GetPanels().empty());
}

// Format and FormatType touch here. XML requires white space between attributes, so a stricter
// parser would reject this document and lose the whole layout.
TEST(ImageTextLayout, AcceptsAttributesWithoutSpaceBetweenThem)
{
    ImageTextLayout layout;
    ASSERT_TRUE(layout.Load("<Root><BottomRight><Item><Item Name=\"TopBSUV\" FontFamily=\"Arial\" FontSize=\"12\" "
                            "Tag=\"00731018\" ForegroundColor=\"255,255,255,255\" Format=\"B:{0:0.00}\"FormatType="
                            "\"Double\" IsDisabled=\"false\"/></Item></BottomRight></Root>"));
    const auto panel = layout.GetPanel(ImageTextLayout::BottomRight);
    ASSERT_EQ(panel->at(0)->size(), 1u);
    EXPECT_EQ(panel->at(0)->at(0)->format, "B:%.2f");
}

// One row of the conversion table. The name becomes part of the test's name, so it must be unique
// and made of letters, digits or underscores.
struct FormatCase
{
    const char* name;
    const char* type;
    const char* layout;
    const char* converted;
};

class FormatConversion : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(FormatConversion, ReplacesTheFirstKnownPlaceholder)
{
    EXPECT_EQ(ImageTextLayout::ConvertFormat(GetParam().layout, GetParam().type), GetParam().converted);
}

// For Double, the zeros after the point give the precision, so {0:0.00} becomes %.2f. A pattern
// that the type does not know stays as it is, as the String row with {0:0.0} shows. Percent signs
// from the layout are doubled, because the result is used as a printf format.
INSTANTIATE_TEST_SUITE_P(
    ImageTextLayout, FormatConversion,
    ::testing::Values(FormatCase{"DoublePlain", "Double", "{0}mAs", "%.0fmAs"},
                      FormatCase{"DoubleInteger", "Double", "WW: {0:0}", "WW: %.0f"},
                      FormatCase{"DoubleOne", "Double", "SL: {0:0.0}mm", "SL: %.1fmm"},
                      FormatCase{"DoubleTwo", "Double", "Zoom: {0:0.00}", "Zoom: %.2f"},
                      FormatCase{"DoubleThree", "Double", "{0:0.000}", "%.3f"},
                      FormatCase{"DoubleFour", "Double", "/P: {0:0.0000}", "/P: %.4f"},
                      FormatCase{"OnlyTheFirst", "Double", "{0:0} {0:0}", "%.0f {0:0}"},
                      FormatCase{"String", "String", "S: {0} ", "S: %s "},
                      FormatCase{"StringKeepsNumberPattern", "String", "{0:0.0}", "{0:0.0}"},
                      FormatCase{"Date", "DateTime", "{0:yyyy/MM/dd}, ", "%s, "},
                      FormatCase{"Time", "DateTime", "{0:HH:mm:ss}", "%s"},
                      FormatCase{"IsoDate", "DateTime", "{0:yyyy-MM-dd}", "%s"},
                      FormatCase{"LiteralPercent", "Double", "Ratio {0:0}%", "Ratio %.0f%%"},
                      FormatCase{"StrayConversion", "String", "%s%n {0}", "%%s%%n %s"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST(ImageTextLayout, ConvertedFormatsPrintTheirLiteralTextUnchanged)
{
    char buffer[64];
    // Just one argument is passed, so %.1f must be the sole live conversion. If the literal %s
    // were not escaped, snprintf would read an argument that is not there.
    std::snprintf(buffer, sizeof(buffer), ImageTextLayout::ConvertFormat("Dose {0:0.0}% of %s", "Double").c_str(), 12.34);
    EXPECT_STREQ(buffer, "Dose 12.3% of %s");
}
