#pragma once

#include <string>

#include "cells/IImageTextOverlay.h"
#include "cells/OverlayType.h"
#include "graphics/ImageTextGraphic.h"
#include "graphics/SingleGraphicOverlay.h"

/// The cell's corner-text layer (OverlayImageText): one ImageTextGraphic, made by CreateGraphics.
/// The cell hands it the layout of its data (TDCell::LoadImageTextLayout); hiding the graphic
/// (SetVisible) hides the texts. A workflow control adds it to each new cell:
///     auto texts = std::make_shared<ImageTextOverlay>();
///     texts->CreateGraphics();
///     cell->AddOverlay(texts);
class ImageTextOverlay : public SingleGraphicOverlay<ImageTextGraphic, OverlayImageText>, public IImageTextOverlay
{
public:
    ImageTextOverlay();
    ~ImageTextOverlay() override;

    /// Forwards to the graphic; false without one.
    bool LoadLayout(const std::string& layoutXml) override;
};
