#pragma once

// Brings DCMTK in: include it from .cpp files only.
#include "dcmtk/config/osconfig.h"
#include "dcmtk/oflog/oflog.h"

namespace QevDatapackage
{

/// The logger of the dicomdata library, "VornDicomViewer.dicomdata": a child of the application's
/// logger, so the log set-up (appender, layout, level) applies to it too. Made on first use.
OFLogger& DicomDataLogger();

} // namespace QevDatapackage
