/*
 * Fills one shared factory with pairs of class name and creator function, so that a graphic can be
 * built from its name alone. RegisterGraphicClasses fetches the instance, which the first
 * GetInstance call creates, and hands it one instantiation of Create for each class.
 */
#include "graphics/GraphicObjectBaseFactory.h"

#include <memory>

#include "graphics/AngleGraphic.h"
#include "graphics/DynamicAngleGraphic.h"
#include "graphics/DynamicEllipseGraphic.h"
#include "graphics/DynamicLineGraphic.h"
#include "graphics/DynamicPixelLensGraphic.h"
#include "graphics/DynamicPolygonGraphic.h"
#include "graphics/DynamicRectangleGraphic.h"
#include "graphics/EllipseGraphic.h"
#include "graphics/LineGraphic.h"
#include "graphics/PixelLensGraphic.h"
#include "graphics/PolygonGraphic.h"
#include "graphics/RectangleGraphic.h"

namespace
{
// One allocation, so the object's own shared reference is connected.
template <class T>
std::shared_ptr<GraphicObjectBase> Create()
{
    return std::make_shared<T>();
}
} // namespace

// The local static is initialised by the first call and the same pointer is returned from then on,
// so what one caller registers is there for the next.
GraphicObjectBaseFactory* GraphicObjectBaseFactory::GetInstance()
{
    // Never destroyed: graphics may be pasted until the process ends.
    static GraphicObjectBaseFactory* const instance = new GraphicObjectBaseFactory;
    return instance;
}

void RegisterGraphicClasses()
{
    GraphicObjectBaseFactory* factory = GraphicObjectBaseFactory::GetInstance();
    // The key is the text by which a class is found again, so it must match the name the graphic
    // gives for itself: LineGraphic::GetClassName, for example, returns "LineGraphic". Changing
    // one without the other breaks the lookup.
    factory->Register("AngleGraphic", &Create<AngleGraphic>);
    factory->Register("DynamicAngleGraphic", &Create<DynamicAngleGraphic>);
    factory->Register("EllipseGraphic", &Create<EllipseGraphic>);
    factory->Register("DynamicEllipseGraphic", &Create<DynamicEllipseGraphic>);
    factory->Register("PixelLensGraphic", &Create<PixelLensGraphic>);
    factory->Register("DynamicPixelLensGraphic", &Create<DynamicPixelLensGraphic>);
    factory->Register("LineGraphic", &Create<LineGraphic>);
    factory->Register("DynamicLineGraphic", &Create<DynamicLineGraphic>);
    factory->Register("PolygonGraphic", &Create<PolygonGraphic>);
    factory->Register("DynamicPolygonGraphic", &Create<DynamicPolygonGraphic>);
    factory->Register("RectangleGraphic", &Create<RectangleGraphic>);
    factory->Register("DynamicRectangleGraphic", &Create<DynamicRectangleGraphic>);
}
