/*
 * Supplies only the default constructor and destructor and the name GetClassName reports.
 */
#include "graphics/DynamicPolygonGraphic.h"

DynamicPolygonGraphic::DynamicPolygonGraphic() = default;

DynamicPolygonGraphic::~DynamicPolygonGraphic() = default;

std::string DynamicPolygonGraphic::GetClassName() const
{
    return "DynamicPolygonGraphic";
}
