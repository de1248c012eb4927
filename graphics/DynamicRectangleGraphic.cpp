/*
 * Gives the composite its own class name; construction and destruction stay defaulted.
 */
#include "graphics/DynamicRectangleGraphic.h"

DynamicRectangleGraphic::DynamicRectangleGraphic() = default;

DynamicRectangleGraphic::~DynamicRectangleGraphic() = default;

std::string DynamicRectangleGraphic::GetClassName() const
{
    return "DynamicRectangleGraphic";
}
