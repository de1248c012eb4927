/*
 * Names the line and label composite; construction and destruction are default.
 */
#include "graphics/DynamicLineGraphic.h"

DynamicLineGraphic::DynamicLineGraphic() = default;

DynamicLineGraphic::~DynamicLineGraphic() = default;

std::string DynamicLineGraphic::GetClassName() const
{
    return "DynamicLineGraphic";
}
