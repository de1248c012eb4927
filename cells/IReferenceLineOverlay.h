#pragma once

/// What a cell asks of its reference-line overlay (type OverlayReferenceLine). The reference-line
/// overlay implements it beside IGraphicOverlay; cells find it with dynamic_cast on their overlay
/// of that type.
class IReferenceLineOverlay
{
public:
    virtual ~IReferenceLineOverlay() = default;

    /// Whether the overlay holds its reference-line graphic.
    virtual bool HasReferenceLineGraphic() const = 0;
    /// Recomputes the graphic's lines from the workflow control's active cell; true when a line
    /// changed, false also without a graphic.
    virtual bool CalculateRefLine() = 0;
};
