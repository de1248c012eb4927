/*
 * Names the angle and label composite; construction and destruction are default.
 */
#include "graphics/DynamicAngleGraphic.h"

DynamicAngleGraphic::DynamicAngleGraphic() = default;

DynamicAngleGraphic::~DynamicAngleGraphic() = default;

std::string DynamicAngleGraphic::GetClassName() const
{
    return "DynamicAngleGraphic";
}
