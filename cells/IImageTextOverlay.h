#pragma once

#include <string>

/// What a cell asks of its corner-text overlay (type OverlayImageText): a new layout when it gets
/// new data. The corner-text overlay implements it beside IGraphicOverlay; cells find it with
/// dynamic_cast on their overlay of that type.
class IImageTextOverlay
{
public:
    virtual ~IImageTextOverlay() = default;

    /// Replaces the layout by the one parsed from `layoutXml`; an empty text removes every corner
    /// text (true). False, layout kept, when the text does not parse or the overlay has no text
    /// graphic.
    virtual bool LoadLayout(const std::string& layoutXml) = 0;
};
