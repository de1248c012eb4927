/*
 * Names the ellipse and label composite; its construction and destruction are default.
 */
#include "graphics/DynamicEllipseGraphic.h"

DynamicEllipseGraphic::DynamicEllipseGraphic() = default;

DynamicEllipseGraphic::~DynamicEllipseGraphic() = default;

std::string DynamicEllipseGraphic::GetClassName() const
{
    return "DynamicEllipseGraphic";
}
