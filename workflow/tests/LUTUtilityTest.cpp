/*
 * Checks how colour tables are parsed from XML text, looked up by resource id and compared. A
 * table is 256 entries of three bytes, which the helpers read back as colours. Parsing is tested
 * on small made-up texts; lookup is tested on the shipped resources, first against known rows and
 * then line by line against the text itself. A LUTUtility keeps the tables it has handed out, so
 * the lookup tests each make their own, while one test works on the process-wide instance and has
 * to leave a usable one behind.
 */
#include "workflow/LUTUtility.h"

#include "platform/ResourceUtility.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// With int members a failed comparison prints numbers, where unsigned char would print characters.
struct Rgb
{
    int red, green, blue;
};

// Entry k of a table as (red, green, blue); the table itself is stored blue, green, red.
Rgb Entry(const unsigned char* table, int k)
{
    // Entry 2, for example, occupies bytes 6, 7 and 8, and its red is byte 8. The caller keeps k
    // within 0 to 255.
    return {table[3 * k + 2], table[3 * k + 1], table[3 * k]};
}

// The same head as the shipped files, but without the byte order mark and with all rows on one
// line, so parsing cannot depend on line breaks between rows.
std::string LutXml(const std::string& colors)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<!-- test -->\r\n<LUT Type=\"T\" ColorLevel=\"256\">" +
           colors + "</LUT>";
}

// Takes red first, like Rgb, but writes Blue first, like the shipped rows.
std::string ColorXml(int red, int green, int blue)
{
    std::ostringstream s;
    s << "<Color Blue=\"" << blue << "\" Green=\"" << green << "\" Red=\"" << red << "\" />";
    return s.str();
}

} // namespace

TEST(LUTUtility, SecondRequestServesTheCachedTable)
{
    LUTUtility utility;
    const unsigned char* first = utility.GetLUT(512);
    ASSERT_NE(first, nullptr);
    // The same address, not just equal content: the second request built no new table.
    EXPECT_EQ(utility.GetLUT(512), first);
    EXPECT_NE(utility.GetLUT(507), first);
}

TEST(LUTUtility, IdsWithoutResourceGiveNull)
{
    LUTUtility utility;
    EXPECT_EQ(utility.GetLUT(205), nullptr);
    // Asked again because a failed first request must not leave something behind that the second
    // would return as a table.
    EXPECT_EQ(utility.GetLUT(205), nullptr);
    // 500 and 532 lie directly outside the shipped range of 501 to 531.
    EXPECT_EQ(utility.GetLUT(500), nullptr);
    EXPECT_EQ(utility.GetLUT(532), nullptr);
    EXPECT_EQ(utility.GetLUT(-1), nullptr);
}

TEST(LUTUtility, InstanceIsCreatedOnceAndCanBeReplaced)
{
    // Taken by reference, so the test can tell a new object in the same holder from a new holder.
    std::shared_ptr<LUTUtility>& holder = LUTUtility::GetInstance();
    ASSERT_TRUE(holder);
    // For comparison only, and only until SetInstance makes the holder let go of this object.
    LUTUtility* first = holder.get();
    EXPECT_EQ(LUTUtility::GetInstance().get(), first);

    auto* replacement = new LUTUtility(); // owned by the process-wide pointer from here on
    LUTUtility::SetInstance(replacement);
    EXPECT_EQ(LUTUtility::GetInstance().get(), replacement);
    // Code that kept the reference sees the replacement without asking again.
    EXPECT_EQ(&LUTUtility::GetInstance(), &holder);

    // After a null the next GetInstance must still deliver an object, which also serves any later
    // test in the process.
    LUTUtility::SetInstance(nullptr);
    EXPECT_NE(LUTUtility::GetInstance().get(), nullptr);
}

TEST(LUTUtility, AttributesAreReadAsLowEightBitsWithZeroDefault)
{
    auto table = LUTUtility::ParseLUT(LutXml(
        "<Color Blue=\"1\" Red=\"3\" />"                  // no Green
        "<Color Blue=\"300\" Green=\"256\" Red=\"-1\" />" // 300 -> 44, 256 -> 0, -1 -> 255
        "<Color Blue=\"x\" Green=\"\" Red=\"7\" />"));    // not numbers -> 0
    ASSERT_TRUE(table);
    const unsigned char* t = table->data();
    // Bytes are checked in storage order: 0 to 2 belong to the first row, 3 to 5 to the second and
    // 6 to 8 to the third.
    EXPECT_EQ(t[0], 1);
    EXPECT_EQ(t[1], 0);
    EXPECT_EQ(t[2], 3);
    EXPECT_EQ(t[3], 44);
    EXPECT_EQ(t[4], 0);
    EXPECT_EQ(t[5], 255);
    EXPECT_EQ(t[6], 0);
    EXPECT_EQ(t[7], 0);
    EXPECT_EQ(t[8], 7);
}

TEST(LUTUtility, RowsBeyond256AreIgnoredAndShortTablesRepeatTheirLastEntry)
{
    std::string many;
    // 300 rows are 44 more than a table holds. Red rises while green falls, so an entry that
    // slipped by one place would show in both.
    for (int k = 0; k < 300; ++k)
        many += ColorXml(k % 256, 255 - k % 256, 9);
    auto full = LUTUtility::ParseLUT(LutXml(many));
    ASSERT_TRUE(full);
    for (int k = 0; k < 256; ++k)
    {
        const Rgb e = Entry(full->data(), k);
        ASSERT_EQ(e.red, k);
        ASSERT_EQ(e.green, 255 - k);
        ASSERT_EQ(e.blue, 9);
    }

    auto shortTable = LUTUtility::ParseLUT(LutXml(ColorXml(10, 20, 30) + ColorXml(40, 50, 60)));
    ASSERT_TRUE(shortTable);
    EXPECT_EQ(Entry(shortTable->data(), 0).red, 10);
    // Entry 1 is the second row itself; entries 2 to 255 are filled with copies of it.
    for (int k = 1; k < 256; ++k)
    {
        const Rgb e = Entry(shortTable->data(), k);
        ASSERT_EQ(e.red, 40) << k;
        ASSERT_EQ(e.green, 50) << k;
        ASSERT_EQ(e.blue, 60) << k;
    }
}

TEST(LUTUtility, OtherElementsAreSkipped)
{
    // A top-level element of another name before the table and a child of another name between entries.
    auto table = LUTUtility::ParseLUT("<Other><LUT><Color Red=\"99\"/></LUT></Other>"
                                      "<LUT><Color Red=\"1\"/><Note Red=\"77\"/><!-- c --><Color Red=\"2\"/></LUT>");
    ASSERT_TRUE(table);
    // Red 99 sits in a LUT nested inside another element and 77 in a Note; neither may take up a
    // place in the table.
    EXPECT_EQ(Entry(table->data(), 0).red, 1);
    EXPECT_EQ(Entry(table->data(), 1).red, 2);
    // There is no third Color, so the filling starts here with the last accepted one.
    EXPECT_EQ(Entry(table->data(), 2).red, 2);
}

TEST(LUTUtility, UnusableTextGivesNull)
{
    // Malformed texts and well-formed ones without usable rows give the same null. In the unclosed
    // text a complete row comes before the error, yet no partial table is returned.
    const std::vector<std::string> texts = {
        "",
        "not xml at all <",
        "<LUT><Color Red=\"1\"/>",                // not closed
        "<Table><Color Red=\"1\"/></Table>",      // no LUT root
        "<LUT Type=\"Gray\" ColorLevel=\"256\"/>", // no entries
        "<LUT><Colour Red=\"1\"/></LUT>",          // entries of another name
    };
    for (const std::string& text : texts)
        EXPECT_FALSE(LUTUtility::ParseLUT(text)) << text;
}

TEST(LUTUtility, ShippedTablesHoldTheirKnownRows)
{
    LUTUtility utility;
    struct Row
    {
        int id, entry;
        Rgb rgb;
    };
    // Gray rows cannot reveal swapped channels, but rows such as (17, 5, 142) can. 507 and 508
    // mirror each other, hence 128 against 127 at entry 128.
    const std::vector<Row> rows = {
        {507, 0, {0, 0, 0}},         {507, 128, {128, 128, 128}}, {507, 255, {255, 255, 255}},
        {508, 0, {255, 255, 255}},   {508, 128, {127, 127, 127}}, {508, 255, {0, 0, 0}},
        {512, 0, {0, 0, 0}},         {512, 128, {179, 0, 0}},     {512, 255, {255, 255, 251}},
        {518, 0, {17, 5, 142}},      {518, 128, {136, 251, 125}}, {518, 255, {131, 12, 6}},
        {503, 0, {73, 193, 3}},      {503, 255, {73, 193, 3}},
    };
    for (const Row& row : rows)
    {
        const unsigned char* table = utility.GetLUT(row.id);
        ASSERT_NE(table, nullptr) << row.id;
        const Rgb e = Entry(table, row.entry);
        EXPECT_EQ(e.red, row.rgb.red) << row.id << " entry " << row.entry;
        EXPECT_EQ(e.green, row.rgb.green) << row.id << " entry " << row.entry;
        EXPECT_EQ(e.blue, row.rgb.blue) << row.id << " entry " << row.entry;
    }
    const unsigned char* gray = utility.GetLUT(507);
    const unsigned char* inverse = utility.GetLUT(508);
    const unsigned char* nullNeuro = utility.GetLUT(521);
    // 507 and 508 were already checked for null in the loop above; 521 is first requested here.
    ASSERT_NE(nullNeuro, nullptr);
    for (int k = 0; k < 256; ++k)
    {
        const Rgb g = Entry(gray, k), i = Entry(inverse, k), n = Entry(nullNeuro, k);
        ASSERT_TRUE(g.red == k && g.green == k && g.blue == k) << k;
        ASSERT_TRUE(i.red == 255 - k && i.green == 255 - k && i.blue == 255 - k) << k;
        ASSERT_TRUE(n.red == 212 && n.green == 213 && n.blue == 213) << k;
    }
}

TEST(LUTUtility, ShippedTablesFollowTheResourceFormat)
{
    // The type does not identify a table: 507 and 508 share "Gray", and 512 and 531 share
    // "HotMetal". Only the id does.
    const std::map<int, std::string> types = {
        {501, "BlackBody"}, {502, "Bones"},      {503, "Cardiac"},      {504, "ColdMetalNeuro"},
        {505, "Color"},     {506, "Flow"},       {507, "Gray"},         {508, "Gray"},
        {509, "GrayRainbow"}, {510, "HotGreen"}, {511, "HotIron"},      {512, "HotMetal"},
        {513, "HotMetalBold"}, {514, "HUE1"},    {515, "HUE2"},         {516, "Inv_Rainbow1"},
        {517, "ired"},      {518, "JET"},        {519, "MusclesBones"}, {520, "NIH"},
        {521, "NULL"},      {522, "Perfusion"},  {523, "Rainbow1"},     {524, "Rainbow2"},
        {525, "Rainbow3"},  {526, "Ratio"},      {527, "RedVessels"},   {528, "Spectrum"},
        {529, "Stern"},     {530, "UCLA"},       {531, "HotMetal"},
    };
    LUTUtility utility;
    for (const auto& [id, type] : types)
    {
        SCOPED_TRACE(id);
        const std::string text = ResourceUtility::LoadXML(id);
        ASSERT_GE(text.size(), 3u);
        // The UTF-8 byte order mark, which the line splitting below skips by starting at 3.
        EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");

        std::vector<std::string> lines;
        std::size_t start = 3;
        for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(text.substr(start, end - start));
        // The loop leaves start just behind the last CR LF, so it equals the size only if no text
        // follows.
        EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
        // Declaration, comment and opening tag, then 256 rows and the closing tag: 260 lines.
        ASSERT_EQ(lines.size(), 3u + 256u + 1u);
        EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
        EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
        EXPECT_EQ(lines[1].rfind("<!--", 0), 0u);
        EXPECT_EQ(lines[1].substr(lines[1].size() - 3), "-->");
        EXPECT_EQ(lines[2], "<LUT Type=\"" + type + "\" ColorLevel=\"256\">");
        EXPECT_EQ(lines.back(), "</LUT>");

        const unsigned char* table = utility.GetLUT(id);
        ASSERT_NE(table, nullptr);
        for (int k = 0; k < 256; ++k)
        {
            // Attributes in the order Blue, Green, Red, each a decimal 0 to 255.
            int blue = -1, green = -1, red = -1, end = 0;
            // Three head lines come first, so entry 0 is on lines[3] and entry 255 on lines[258].
            const std::string& line = lines[3 + k];
            // %n stores the number of characters read and is not counted in the 3. If the text
            // behind the Red number does not match, end stays 0 and the length check below fails.
            ASSERT_EQ(std::sscanf(line.c_str(), " <Color Blue=\"%3d\" Green=\"%3d\" Red=\"%3d\" />%n", &blue, &green, &red, &end), 3)
                << line;
            ASSERT_EQ(static_cast<std::size_t>(end), line.size()) << line;
            const Rgb e = Entry(table, k);
            // Table values are bytes, so equality also limits the numbers in the text to 0 to 255;
            // ParseLUT would have turned a 300 into 44.
            ASSERT_EQ(blue, e.blue);
            ASSERT_EQ(green, e.green);
            ASSERT_EQ(red, e.red);
        }
    }
}

TEST(LUTUtility, TablesAreComparedOverAllTheirEntries)
{
    LUTUtility::Table first;
    // The product is cut to a byte: k = 37 gives 259, stored as 3.
    for (std::size_t k = 0; k < first.size(); ++k)
        first[k] = static_cast<unsigned char>(k * 7);
    // First and last byte, and the two on either side of 256, where a comparison that took the
    // number of entries for the number of bytes would stop.
    for (std::size_t differing : {std::size_t(0), std::size_t(255), std::size_t(256), std::size_t(767)})
    {
        LUTUtility::Table second = first;
        // Flipping the lowest bit changes the byte whatever its value.
        second[differing] ^= 1;
        EXPECT_FALSE(LUTUtility::IsSameTable(first.data(), second.data())) << differing;
    }
    const LUTUtility::Table copy = first;
    EXPECT_TRUE(LUTUtility::IsSameTable(first.data(), copy.data()));
    // Two nulls count as the same table, while a null and a table differ in either order.
    EXPECT_TRUE(LUTUtility::IsSameTable(nullptr, nullptr));
    EXPECT_FALSE(LUTUtility::IsSameTable(first.data(), nullptr));
    EXPECT_FALSE(LUTUtility::IsSameTable(nullptr, first.data()));

    // The two tables of type "HotMetal" are different tables.
    LUTUtility utility;
    EXPECT_FALSE(LUTUtility::IsSameTable(utility.GetLUT(512), utility.GetLUT(531)));
}
