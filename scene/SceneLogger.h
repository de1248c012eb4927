#pragma once

// Brings DCMTK in: include it from .cpp files only.
#include "dcmtk/config/osconfig.h"
#include "dcmtk/oflog/oflog.h"

namespace VornDicomScene
{

/// The logger of the scene library, "VornDicomViewer.scene": a child of the application's logger,
/// so the log set-up (appender, layout, level) applies to it too. Made on first use.
OFLogger& SceneLogger();

} // namespace VornDicomScene
