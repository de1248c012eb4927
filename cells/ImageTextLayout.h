#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

/// The corner-text layout of a cell, as read from an XML layout resource (IDR_IMAGE_TEXT_CT to
/// IDR_IMAGE_TEXT_VR_PT): for each position (corner) its lines, and for each line its items, each
/// naming a DICOM tag (group 0x0073: a value the cell computes), a printf format and how to ask the
/// cell for the value. Parsing only: the corner-text graphic holds one and draws it. UI thread only.
class ImageTextLayout
{
public:
    /// Position codes; only the four corners are drawn.
    enum Position : int
    {
        TopLeft = 0,
        Top = 1,
        TopRight = 2,
        Left = 3,
        Right = 5,
        BottomLeft = 6,
        Bottom = 7,
        BottomRight = 8
    };

    struct TextItem
    {
        std::uint16_t group = 0;
        std::uint16_t element = 0;
        /// A label for people reading the layout; never drawn.
        std::string name;
        /// "Microsoft YaHei UI Bold" when the layout's family names a bold face, else "Microsoft YaHei".
        std::string face;
        /// The layout's nominal size; not used for drawing.
        int fontSize = 0;
        /// printf format with the placeholder converted ("%s", "%.2f"...); literal percent signs
        /// come doubled, so the text prints as written.
        std::string format;
        /// "Double", "String" or "DateTime".
        std::string formatType;
        /// 0x00BBGGRR.
        std::uint32_t color = 0;
        /// The layout's "IsDisabled" is "false"; not consulted when drawing.
        bool enabled = false;
    };
    /// The items of one line, in document order.
    using TextItemGroup = std::vector<std::shared_ptr<TextItem>>;
    /// The lines of one position, in document order.
    using TextItemPanel = std::vector<std::shared_ptr<TextItemGroup>>;

    /// Empty text: no panels (true). Otherwise parses the first top-level "Root" element: each
    /// child named after a position replaces that position's panel (other positions stay). False,
    /// layout unchanged, for text that does not parse or has no "Root". Malformed items (a tag of
    /// fewer than 8 characters, fewer than 3 colour parts, an unknown format type) are dropped.
    bool Load(const std::string& xmlText);

    const std::map<int, std::shared_ptr<TextItemPanel>>& GetPanels() const { return m_panels; }
    /// Empty when the position has no panel.
    std::shared_ptr<TextItemPanel> GetPanel(int position) const;

    /// The position code of an element name; -1 for names that are not positions ("Center" too).
    static int PositionFromName(const std::string& name);
    /// The layout's placeholder ("{0}", "{0:0.00}", "{0:yyyy/MM/dd}"...) turned into printf form
    /// for the format type; a format without a known placeholder is kept (percent signs doubled).
    static std::string ConvertFormat(const std::string& layoutFormat, const std::string& formatType);

private:
    std::map<int, std::shared_ptr<TextItemPanel>> m_panels;
};
