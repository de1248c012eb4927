#pragma once

/// What an overlay layer of a cell holds; the value of IGraphicOverlay::GetType.
enum OverlayType : int
{
    OverlayNone = 0,
    OverlayImageText = 1,
    OverlayGraphic = 2,
    OverlayCrossHair = 3,
    OverlayScaleRuler = 4,
    OverlayOrientation = 5,
    OverlayReferenceLine = 6
};
