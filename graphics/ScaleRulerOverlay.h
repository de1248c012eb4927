#pragma once

#include "cells/OverlayType.h"
#include "graphics/ScaleRulerGraphic.h"
#include "graphics/SingleGraphicOverlay.h"

/// The cell's scale-ruler layer (OverlayScaleRuler). A workflow control adds it to each new cell:
///     auto ruler = std::make_shared<ScaleRulerOverlay>();
///     ruler->CreateGraphics();
///     cell->AddOverlay(ruler);
class ScaleRulerOverlay : public SingleGraphicOverlay<ScaleRulerGraphic, OverlayScaleRuler>
{
public:
    ScaleRulerOverlay() = default;
    ~ScaleRulerOverlay() override = default;
};
