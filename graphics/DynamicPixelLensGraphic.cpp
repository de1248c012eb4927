/*
 * Names the pixel lens graphic's class; its construction and destruction are default.
 */
#include "graphics/DynamicPixelLensGraphic.h"

DynamicPixelLensGraphic::DynamicPixelLensGraphic() = default;

DynamicPixelLensGraphic::~DynamicPixelLensGraphic() = default;

std::string DynamicPixelLensGraphic::GetClassName() const
{
    return "DynamicPixelLensGraphic";
}
