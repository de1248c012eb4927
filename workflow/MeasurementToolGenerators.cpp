/*
 * Ties each measurement tool id to the action type that serves it, by handing the manager one
 * shared generator per id. No action is created here; the action and graphic types are fixed at
 * compile time through the template arguments.
 */
#include "workflow/MeasurementToolGenerators.h"

#include <memory>

#include "graphics/DynamicAngleGraphic.h"
#include "graphics/DynamicEllipseGraphic.h"
#include "graphics/DynamicLineGraphic.h"
#include "graphics/DynamicPixelLensGraphic.h"
#include "graphics/DynamicPolygonGraphic.h"
#include "graphics/DynamicRectangleGraphic.h"
#include "workflow/ActionGenerator.h"
#include "workflow/ActionGraphic.h"
#include "workflow/ActionManager.h"
#include "workflow/ActionPixelLens.h"
#include "workflow/ActionStatisticHover.h"
#include "workflow/ClickGraphic.h"
#include "workflow/ToolId.h"

namespace
{
// Action appears in no parameter, so each call has to name it explicitly.
template <class Action>
void Register(ActionManager& manager, int toolId)
{
    manager.RegisterGenerator(toolId, std::make_shared<ActionGenerator<Action>>());
}
} // namespace

// Each id appears once in this list; a further tool needs its own line with its own id.
void RegisterMeasurementToolGenerators(ActionManager& manager)
{
    Register<ActionPixelLens<DynamicPixelLensGraphic>>(manager, ToolPixelLens);
    Register<ActionGraphic<DynamicLineGraphic>>(manager, ToolLine);
    Register<ActionGraphic<DynamicRectangleGraphic>>(manager, ToolRectangle);
    Register<ActionGraphic<DynamicEllipseGraphic>>(manager, ToolEllipse);
    Register<ClickGraphic<DynamicAngleGraphic, 3>>(manager, ToolAngle);
    Register<ClickGraphic<DynamicPolygonGraphic, 1000>>(manager, ToolFreeHand);
    Register<ActionStatisticHover>(manager, ToolStatisticHover);
}
