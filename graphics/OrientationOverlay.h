#pragma once

#include "cells/OverlayType.h"
#include "graphics/OrientationGraphic.h"
#include "graphics/SingleGraphicOverlay.h"

/// The cell's orientation-letter layer (OverlayOrientation). A workflow control adds it to each
/// new cell:
///     auto letters = std::make_shared<OrientationOverlay>();
///     letters->CreateGraphics();
///     cell->AddOverlay(letters);
class OrientationOverlay : public SingleGraphicOverlay<OrientationGraphic, OverlayOrientation>
{
public:
    OrientationOverlay() = default;
    ~OrientationOverlay() override = default;
};
