#pragma once

class ActionManager;

/// Registers the generators of the measurement tools: pixel lens (ToolPixelLens), line (ToolLine),
/// rectangle (ToolRectangle), ellipse (ToolEllipse), angle (ToolAngle), free-hand region
/// (ToolFreeHand) and the pixel readout under the mouse (ToolStatisticHover). Every window's
/// control calls it beside the view tools.
void RegisterMeasurementToolGenerators(ActionManager& manager);
