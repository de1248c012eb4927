#pragma once

class ActionManager;

/// Registers the generators of the measurement tools built so far: the line (ToolLine) and the pixel
/// readout under the mouse (ToolStatisticHover). Every window's control calls it beside the view tools.
void RegisterMeasurementToolGenerators(ActionManager& manager);
