/*
 * Fills a tree of containers and leaves, either as an even grid or from XML, and turns it into
 * pixel rectangles. LoadLayout parses into a separate container and swaps the result into the root
 * on success; ParseLayoutCell recurses for nested elements and draws on one shared budget of
 * places. Nodes hold fractions of their parent's width and height, not pixels, so one tree can be
 * laid into areas of different sizes. CalculateRects walks it row by row and lets EndEdge round
 * and clamp the inner edges.
 */
#include "dcmtk/config/osconfig.h"

#include "cells/LayoutManager.h"

#include "cells/CellsLogger.h"
#include "foundation/StringUtility.h"

#include <tinyxml2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace
{

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The decimal integer at the start of the text (after white space), saturated at a size that no
// layout reaches; false, `value` untouched, when the text does not start with a number.
bool ReadCount(const char* text, long long& value)
{
    // A null text is an absent attribute: the caller's preset value stands, so a missing "rows"
    // means 1.
    if (!text)
        return false;
    while (IsSpace(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    if (*text < '0' || *text > '9')
        return false;
    long long magnitude = 0;
    // Capping after each digit keeps the next step far inside long long, however many digits
    // follow. Reading stops at the first other character: "12abc" gives 12.
    for (; *text >= '0' && *text <= '9'; ++text)
        magnitude = std::min(magnitude * 10 + (*text - '0'), 1000000000LL);
    value = negative ? -magnitude : magnitude;
    return true;
}

// The decimal number at the start of the piece, independent of the C locale; 0 when there is
// none. Shares that are negative or not finite would throw the geometry out, so they count as 0.
double ReadShare(const std::string& piece)
{
    const char* begin = piece.data();
    const char* end = begin + piece.size();
    while (begin != end && IsSpace(*begin))
        ++begin;
    // std::from_chars takes a minus sign but no plus sign, so a leading plus is skipped by hand.
    if (begin != end && *begin == '+')
        ++begin;
    double value = 0.0;
    if (std::from_chars(begin, end, value, std::chars_format::general).ec != std::errc())
        return 0.0;
    return std::isfinite(value) && value > 0.0 ? value : 0.0;
}

// `count` shares from a comma list. Absent list: equal shares. A list with too few pieces: the
// missing places split evenly what the given shares leave of the whole.
std::vector<double> ReadShares(const char* text, int count)
{
    std::vector<double> shares(static_cast<std::size_t>(count), 0.0);
    if (!text)
    {
        // The count is at least 1 here, because ParseLayoutCell returns before this call for zero
        // rows or columns.
        std::fill(shares.begin(), shares.end(), 1.0 / count);
        return shares;
    }
    const std::vector<std::string> pieces = VornDicomCommon::SplitString(text, ",");
    const int given = static_cast<int>(std::min<std::size_t>(pieces.size(), shares.size()));
    double used = 0.0;
    for (int i = 0; i < given; ++i)
    {
        shares[i] = ReadShare(pieces[i]);
        used += shares[i];
    }
    if (given < count)
    {
        // For three columns and the list "0.5", the two missing places get (1 - 0.5) / 2 = 0.25
        // each. Given shares that already reach 1 leave 0 for the rest.
        const double rest = std::max(0.0, 1.0 - used) / (count - given);
        std::fill(shares.begin() + given, shares.end(), rest);
    }
    return shares;
}

// Where a row or column that starts at `start` and is `pixels` long ends: rounded half away from
// zero, kept between its start and the container's far edge `limit` (start <= limit).
int EndEdge(int start, double pixels, int limit)
{
    const double rounded = std::trunc(pixels >= 0.0 ? pixels + 0.5 : pixels - 0.5);
    const double end = start + rounded;
    if (!(end >= start)) // also NaN
        return start;
    // The sum is compared as a double before the cast, because converting a value outside the
    // range of int is undefined. With start 10, 49.5 pixels and limit 200, the end is 10 + 50 =
    // 60.
    if (end >= limit)
        return limit;
    return static_cast<int>(end);
}

} // namespace

LayoutManager::LayoutManager() : m_root(std::make_shared<LayoutCellInformation>())
{
    BuildUniformLayout(2, 2, m_root);
}

void LayoutManager::BuildUniformLayout(int rows, int columns, const std::shared_ptr<LayoutCellInformation>& container)
{
    if (!container || columns < 1)
        return;
    // The product is taken in long long, since two large int values could overflow before the
    // comparison.
    if (rows > 0 && static_cast<long long>(rows) * columns > kMaxPlaces)
    {
        OFLOG_WARN(CellsLogger(), "LayoutManager::BuildUniformLayout: " << rows << " x " << columns
                                                                        << " cells is more than " << kMaxPlaces
                                                                        << "; layout refused");
        return;
    }
    rows = std::max(rows, 0);
    container->SetRows(rows);
    container->SetColumns(columns);
    auto& children = container->GetChildren();
    children.clear();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            children.push_back(std::make_shared<ControlCellInformation>(1.0 / columns, 1.0 / rows));
}

void LayoutManager::LoadLayout(const std::string& xmlText)
{
    tinyxml2::XMLDocument document;
    if (document.Parse(xmlText.data(), xmlText.size()) != tinyxml2::XML_SUCCESS)
        return;
    const tinyxml2::XMLElement* element = document.FirstChildElement("LayoutCell");
    if (!element)
        return;
    // Parsed aside first, so that a refused document leaves the tree as it was.
    LayoutCellInformation parsed;
    // One counter serves the whole document: each nested container subtracts its own places from
    // what the outer ones left.
    int budget = kMaxPlaces;
    if (!ParseLayoutCell(element, parsed, budget))
        return;
    m_root->SetRows(parsed.GetRows());
    m_root->SetColumns(parsed.GetColumns());
    // Swapping the children keeps the root object itself, so pointers obtained from GetRoot stay
    // valid. The previous children go to `parsed`, which drops its hold on them on return.
    m_root->GetChildren().swap(parsed.GetChildren());
}

// On failure the container may be left partly filled, so a caller must discard it, as LoadLayout
// does.
bool LayoutManager::ParseLayoutCell(const tinyxml2::XMLElement* element, LayoutCellInformation& container, int& budget)
{
    container.GetChildren().clear();
    long long rowsRead = 1;
    long long columnsRead = 1;
    ReadCount(element->Attribute("rows"), rowsRead);
    ReadCount(element->Attribute("columns"), columnsRead);
    if (rowsRead < 0 || columnsRead < 0)
    {
        OFLOG_WARN(CellsLogger(), "LayoutManager::LoadLayout: LayoutCell with rows "
                                      << rowsRead << " and columns " << columnsRead << " (negative); layout refused");
        return false;
    }
    // Both casts fit an int, because ReadCount stops at 1000000000.
    const int rows = static_cast<int>(rowsRead);
    const int columns = static_cast<int>(columnsRead);
    container.SetRows(rows);
    container.SetColumns(columns);
    // A container without places is a valid result: it has no children and CalculateRects appends
    // nothing for it.
    if (rows == 0 || columns == 0)
        return true;
    const long long places = static_cast<long long>(rows) * columns;
    if (places > budget)
    {
        OFLOG_WARN(CellsLogger(), "LayoutManager::LoadLayout: LayoutCell with rows "
                                      << rowsRead << " and columns " << columnsRead << " takes the layout past "
                                      << kMaxPlaces << " places; layout refused");
        return false;
    }
    // Checked and charged before anything is allocated for the places. A 2 by 2 root leaves 252 of
    // 256; a 1 by 2 container nested in it then leaves 250.
    budget -= static_cast<int>(places);

    const std::vector<double> widths = ReadShares(element->Attribute("widths"), columns);
    const std::vector<double> heights = ReadShares(element->Attribute("heights"), rows);
    auto& children = container.GetChildren();
    const tinyxml2::XMLElement* cursor = element->FirstChildElement();
    for (int r = 0; r < rows; ++r)
    {
        for (int c = 0; c < columns; ++c)
        {
            // Child elements fill the places in row-major order. An element with another name
            // makes a leaf, and so does a place for which no element is left; surplus elements are
            // ignored.
            if (cursor && std::strcmp(cursor->Name(), "LayoutCell") == 0)
            {
                auto child = std::make_shared<LayoutCellInformation>(widths[c], heights[r]);
                if (!ParseLayoutCell(cursor, *child, budget))
                    return false;
                children.push_back(child);
            }
            else
            {
                children.push_back(std::make_shared<ControlCellInformation>(widths[c], heights[r]));
            }
            // Leaves use up their element too, so one element stands for one place and later
            // elements keep their position.
            if (cursor)
                cursor = cursor->NextSiblingElement();
        }
    }
    return true;
}

void LayoutManager::CalculateRects(const LayoutRect& area, const std::shared_ptr<LayoutCellInformation>& container,
                                   std::vector<LayoutRect>& out) const
{
    if (!container)
        return;
    const auto& children = container->GetChildren();
    const int rows = container->GetRows();
    const int columns = container->GetColumns();
    if (children.empty() || rows < 1 || columns < 1)
        return;

    LayoutRect bounds = area;
    bounds.right = std::max(bounds.right, bounds.left);
    bounds.bottom = std::max(bounds.bottom, bounds.top);
    // The gaps come off before the shares apply. A width of 101 with two columns and spacing 1
    // leaves 100, so shares of 0.5 give 0 to 50 and 51 to 101. The result may be negative in a
    // tiny area; EndEdge then returns the start.
    const double availableWidth = (static_cast<double>(bounds.right) - bounds.left) - static_cast<double>(m_spacing) * (columns - 1);
    const double availableHeight = (static_cast<double>(bounds.bottom) - bounds.top) - static_cast<double>(m_spacing) * (rows - 1);

    int top = bounds.top;
    for (int r = 0; r < rows; ++r)
    {
        const std::size_t rowStart = static_cast<std::size_t>(r) * columns;
        // Rows and columns can be set apart from the children, so the list may be shorter than the
        // grid.
        if (rowStart >= children.size())
            break;
        // The first child of a row decides the height of the whole row; the height shares of its
        // other children are not read.
        const double heightShare = children[rowStart] ? children[rowStart]->GetHeightShare() : 0.0;
        const int bottom = r == rows - 1 ? bounds.bottom : EndEdge(top, availableHeight * heightShare, bounds.bottom);
        int left = bounds.left;
        for (int c = 0; c < columns && rowStart + c < children.size(); ++c)
        {
            const auto& child = children[rowStart + c];
            const double widthShare = child ? child->GetWidthShare() : 0.0;
            // The last column runs to the container's edge whatever its share, which takes up
            // rounding remainders and shares that do not add up to 1.
            const int right = c == columns - 1 ? bounds.right : EndEdge(left, availableWidth * widthShare, bounds.right);
            const LayoutRect rect{left, top, right, bottom};
            if (auto nested = std::dynamic_pointer_cast<LayoutCellInformation>(child))
                CalculateRects(rect, nested, out);
            else
                out.push_back(rect);
            // Clamping the next start to the far edge makes columns that no longer fit empty
            // instead of inverted.
            left = static_cast<int>(std::min<long long>(static_cast<long long>(right) + m_spacing, bounds.right));
        }
        top = static_cast<int>(std::min<long long>(static_cast<long long>(bottom) + m_spacing, bounds.bottom));
    }
}
