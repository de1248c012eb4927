#pragma once

#include <QRect>

#include <cstdint>
#include <string>
#include <vector>

#include "cells/ImageTextLayout.h"
#include "dicomdata/privacy/PatientPrivacy.h"
#include "graphics/GraphicObjectBase.h"

/// The corner texts of a cell: a layout (ImageTextLayout, read from one of the layout resources
/// IDR_IMAGE_TEXT_CT to IDR_IMAGE_TEXT_VR_PT) whose items are filled from the cell's tag answers and
/// written into the four corners on every paint. Never hit-tested, never saved. UI thread only.
class ImageTextGraphic : public GraphicObjectBase
{
public:
    using TextItem = ImageTextLayout::TextItem;
    using TextItemGroup = ImageTextLayout::TextItemGroup;
    using TextItemPanel = ImageTextLayout::TextItemPanel;

    /// One text as the last Draw placed it.
    struct DrawnText
    {
        int position = 0; ///< ImageTextLayout::Position
        std::uint16_t group = 0;
        std::uint16_t element = 0;
        std::string text;
        std::string face;
        ColorRef color = 0;
        QRect box;
    };

    ImageTextGraphic();
    ~ImageTextGraphic() override;

    /// Writes the corners; false, nothing drawn, without cell or image with pixel data, or when
    /// the client area is too small for readable text (both sides under 0.3 of 1246 x 741).
    bool Draw(QPainter& painter, const QRect& clientRect) override;
    /// See ImageTextLayout::Load: an empty text removes every text; a text that does not parse
    /// leaves the layout as it was (false).
    virtual bool LoadLayout(const std::string& layoutXml);

    const ImageTextLayout& GetLayout() const { return m_layout; }
    /// Character height chosen by the last Draw that drew; 0 before.
    unsigned short GetFontSize() const { return m_fontSize; }
    /// The texts the last Draw wrote, corner by corner in drawing order; empty when it drew nothing.
    const std::vector<DrawnText>& GetDrawnTexts() const { return m_drawnTexts; }

    /// What a hidden patient value shows (PatientPrivacy, read at paint time).
    static constexpr const char* kHiddenText = "*** ";

private:
    /// `patient`: masked in the values while patient data is hidden.
    void DrawCorner(QPainter& painter, const Cell& cell, int position, const TextItemPanel& panel, const QRect& box,
                    bool hidePatientData, const QevDatapackage::PatientPrivacy::PatientMask& patient);

    std::uint16_t m_marginLeft = 5;
    std::uint16_t m_marginTop = 5;
    std::uint16_t m_marginRight = 5;
    std::uint16_t m_marginBottom = 5;
    std::uint16_t m_fontSize = 0;
    ImageTextLayout m_layout;
    std::vector<DrawnText> m_drawnTexts;
};
