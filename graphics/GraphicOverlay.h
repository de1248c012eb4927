#pragma once

#include "graphics/GraphicOverlayBase.h"

/// The cell's layer of measurement graphics (OverlayGraphic). The tools and paste add graphics;
/// it makes none itself.
class GraphicOverlay : public GraphicOverlayBase
{
public:
    GraphicOverlay();
    ~GraphicOverlay() override;

    int GetType() const override;
};
