#include "workflow/MeasurementToolGenerators.h"

#include <memory>

#include "graphics/DynamicLineGraphic.h"
#include "workflow/ActionGenerator.h"
#include "workflow/ActionGraphic.h"
#include "workflow/ActionManager.h"
#include "workflow/ActionStatisticHover.h"
#include "workflow/ToolId.h"

void RegisterMeasurementToolGenerators(ActionManager& manager)
{
    manager.RegisterGenerator(ToolLine, std::make_shared<ActionGenerator<ActionGraphic<DynamicLineGraphic>>>());
    manager.RegisterGenerator(ToolStatisticHover, std::make_shared<ActionGenerator<ActionStatisticHover>>());
}
