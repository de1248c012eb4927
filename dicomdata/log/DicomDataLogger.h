#pragma once

// Brings DCMTK in: include it from .cpp files only.
#include "dcmtk/config/osconfig.h"
#include "dcmtk/oflog/oflog.h"

#include <string>

namespace QevDatapackage
{

/// The logger of the dicomdata library, "VornDicomViewer.dicomdata": a child of the application's
/// logger, so the log set-up (appender, layout, level) applies to it too. Made on first use.
OFLogger& DicomDataLogger();

/// `text` as it may go into a log line: no control character can forge a line of its own.
std::string Printable(std::string text);

} // namespace QevDatapackage
