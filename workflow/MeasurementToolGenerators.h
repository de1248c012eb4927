#pragma once

class ActionManager;

/// Registers the generators of the measurement tools built so far: the line (2008) and the pixel
/// readout under the mouse (2013). Every window's control calls it beside the view tools.
void RegisterMeasurementToolGenerators(ActionManager& manager);
