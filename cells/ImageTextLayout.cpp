/*
 * Parses the XML layout of the corner texts into panels keyed by position. Load walks three levels
 * below Root: a position element, its Item lines, and the Item entries in each line. ReadItem
 * checks and converts an entry, using ConvertFormat to turn its placeholder into a printf
 * conversion. Text that does not parse or has no Root is rejected before the panels are touched.
 */
#include "cells/ImageTextLayout.h"

#include <cctype>
#include <cstdlib>
#include <utility>

#include <tinyxml2.h>

#include "foundation/StringUtility.h"

namespace
{

std::string AttributeText(const tinyxml2::XMLElement* element, const char* name)
{
    // A missing attribute comes back as null, which must not reach the std::string constructor.
    const char* value = element->Attribute(name);
    return value ? std::string(value) : std::string();
}

// Leading digits in `base`; 0 when there are none.
unsigned long LeadingNumber(const std::string& text, int base)
{
    return std::strtoul(text.c_str(), nullptr, base);
}

// One item of a line; false when the layout's item is malformed and must be dropped.
bool ReadItem(const tinyxml2::XMLElement* element, ImageTextLayout::TextItem& item)
{
    item.name = AttributeText(element, "Name");
    // Only the presence of "Bold" counts; any other family name falls back to the regular face.
    item.face = AttributeText(element, "FontFamily").find("Bold") != std::string::npos ? "Microsoft YaHei UI Bold"
                                                                                        : "Microsoft YaHei";
    // The mask keeps the size from turning negative as an int: 4294967295 becomes 2147483647. A
    // missing size gives 0.
    item.fontSize = static_cast<int>(LeadingNumber(AttributeText(element, "FontSize"), 10) & 0x7FFFFFFF);

    const std::string tag = AttributeText(element, "Tag");
    // Eight hex digits are needed, four for each half: "00280030" gives group 0x0028 and element
    // 0x0030. Characters after the eighth are ignored.
    if (tag.size() < 8)
        return false;
    item.group = static_cast<std::uint16_t>(LeadingNumber(tag.substr(0, 4), 16));
    item.element = static_cast<std::uint16_t>(LeadingNumber(tag.substr(4, 4), 16));

    // A channel is known by its place: "255,,0" has an empty green.
    const std::vector<std::string> rgba = VornDicomCommon::SplitString(AttributeText(element, "ForegroundColor"), ",",
                                                                       VornDicomCommon::EmptyFields::Kept);
    if (rgba.size() < 3)
        return false;
    // Only the low byte is kept, so "300" becomes 44 and "-1" becomes 255; an empty field gives 0.
    const auto channel = [&rgba](std::size_t i) {
        return static_cast<std::uint32_t>(std::strtol(rgba[i].c_str(), nullptr, 10)) & 0xFFu;
    };
    // The first channel goes into the lowest byte: "255,128,0" gives 0x0080FF. A fourth field is
    // accepted but not used.
    item.color = channel(0) | (channel(1) << 8) | (channel(2) << 16);

    item.formatType = AttributeText(element, "FormatType");
    if (item.formatType != "Double" && item.formatType != "String" && item.formatType != "DateTime")
        return false;
    item.format = ImageTextLayout::ConvertFormat(AttributeText(element, "Format"), item.formatType);
    // Only the exact text "false" enables the item; a missing attribute or "False" leaves it
    // disabled.
    item.enabled = AttributeText(element, "IsDisabled") == "false";
    return true;
}

} // namespace

int ImageTextLayout::PositionFromName(const std::string& name)
{
    static const std::map<std::string, int> positions = {
        {"TopLeft", TopLeft}, {"Top", Top},           {"TopRight", TopRight}, {"Left", Left},
        {"Right", Right},     {"BottomLeft", BottomLeft}, {"Bottom", Bottom}, {"BottomRight", BottomRight}};
    const auto it = positions.find(name);
    return it == positions.end() ? -1 : it->second;
}

std::string ImageTextLayout::ConvertFormat(const std::string& layoutFormat, const std::string& formatType)
{
    // The text goes to printf with one value: a literal percent sign must print as itself.
    std::string format;
    // Doubling must come before the placeholder is replaced, or the percent sign of the inserted
    // conversion would be doubled too. As a Double, "{0:0.0} %" becomes "{0:0.0} %%" and then
    // "%.1f %%".
    for (char c : layoutFormat)
    {
        format += c;
        if (c == '%')
            format += '%';
    }
    static const std::vector<std::pair<std::string, std::string>> doubles = {
        {"{0}", "%.0f"},       {"{0:0}", "%.0f"},       {"{0:0.0}", "%.1f"},
        {"{0:0.00}", "%.2f"},  {"{0:0.000}", "%.3f"},   {"{0:0.0000}", "%.4f"}};
    static const std::vector<std::pair<std::string, std::string>> strings = {{"{0}", "%s"}};
    static const std::vector<std::pair<std::string, std::string>> dates = {
        {"{0:yyyy/MM/dd}", "%s"}, {"{0:HH:mm:ss}", "%s"}, {"{0:yyyy-MM-dd}", "%s"}};
    const auto& patterns = formatType == "Double" ? doubles : formatType == "String" ? strings : dates;
    // An unknown type would otherwise use the date patterns chosen by the last branch above.
    if (formatType != "Double" && formatType != "String" && formatType != "DateTime")
        return format;
    // Each pattern includes its closing brace, so "{0}" cannot match inside "{0:0}". Only one
    // placeholder is replaced, to suit the single value: as a String, "{0}{0}" becomes "%s{0}".
    for (const auto& pattern : patterns)
    {
        const std::string::size_type at = format.find(pattern.first);
        if (at != std::string::npos)
            return format.replace(at, pattern.first.size(), pattern.second);
    }
    // Without a known placeholder the text has no conversion, so printf shows it literally and the
    // value does not appear.
    return format;
}

bool ImageTextLayout::Load(const std::string& xmlText)
{
    if (xmlText.empty())
    {
        m_panels.clear();
        return true;
    }
    tinyxml2::XMLDocument document;
    if (document.Parse(xmlText.c_str(), xmlText.size()) != tinyxml2::XML_SUCCESS)
        return false;
    const tinyxml2::XMLElement* root = document.FirstChildElement("Root");
    if (!root)
        return false;

    for (const tinyxml2::XMLElement* position = root->FirstChildElement(); position;
         position = position->NextSiblingElement())
    {
        const int code = PositionFromName(position->Name());
        // An unknown position is skipped and the rest of the layout still loads.
        if (code < 0)
            continue;
        // A fresh panel is built each time, so one already handed out by GetPanel is not altered
        // by a later load.
        auto panel = std::make_shared<TextItemPanel>();
        for (const tinyxml2::XMLElement* line = position->FirstChildElement("Item"); line;
             line = line->NextSiblingElement("Item"))
        {
            auto group = std::make_shared<TextItemGroup>();
            for (const tinyxml2::XMLElement* element = line->FirstChildElement("Item"); element;
                 element = element->NextSiblingElement("Item"))
            {
                auto item = std::make_shared<TextItem>();
                if (ReadItem(element, *item))
                    group->push_back(item);
            }
            // A line is kept even when all its items were dropped, so the lines after it hold
            // their place in the panel.
            panel->push_back(group);
        }
        // When a position occurs twice in the text, the later element wins.
        m_panels[code] = panel;
    }
    return true;
}

std::shared_ptr<ImageTextLayout::TextItemPanel> ImageTextLayout::GetPanel(int position) const
{
    const auto it = m_panels.find(position);
    // Null means no panel is stored for the position; a position element without lines gives an
    // empty panel instead.
    return it == m_panels.end() ? nullptr : it->second;
}
