#pragma once

#include <string>

#include "graphics/AttachableTextGraphic.h"
#include "graphics/CompositeGraphic.h"
#include "graphics/PixelLensGraphic.h"

/// The pixel lens with its position and value label, as the pixel-lens tool makes it.
class DynamicPixelLensGraphic : public CompositeGraphic<PixelLensGraphic, AttachableTextGraphic>
{
public:
    DynamicPixelLensGraphic();
    ~DynamicPixelLensGraphic() override;

    std::string GetClassName() const override;
};
