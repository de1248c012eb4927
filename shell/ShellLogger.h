#pragma once

// Brings DCMTK in: include it from .cpp files only.
#include "dcmtk/config/osconfig.h"
#include "dcmtk/oflog/oflog.h"

/// The logger of the shell library, "VornDicomViewer.shell": a child of the application's logger,
/// so its lines go wherever the root logger's appender goes (the log file once InitLogging has run).
OFLogger& ShellLogger();
