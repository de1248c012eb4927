/*
 * Supplies an overlay that differs from its base only in reporting OverlayGraphic as its type.
 */
#include "graphics/GraphicOverlay.h"

#include "cells/OverlayType.h"

GraphicOverlay::GraphicOverlay() = default;

GraphicOverlay::~GraphicOverlay() = default;

int GraphicOverlay::GetType() const
{
    return OverlayGraphic;
}
