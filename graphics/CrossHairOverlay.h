#pragma once

#include "cells/OverlayType.h"
#include "graphics/CrossHairGraphic.h"
#include "graphics/SingleGraphicOverlay.h"

/// The MPR cell's cross-hair layer (OverlayCrossHair). The 3D window adds it to each MPR cell
/// and gives its graphic the window's MPRModel.
class CrossHairOverlay : public SingleGraphicOverlay<CrossHairGraphic, OverlayCrossHair>
{
public:
    CrossHairOverlay() = default;
    ~CrossHairOverlay() override = default;
};
