#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/oflog/oflog.h"

/// The logger every shell source writes to ("VornDicomViewer"); its lines go wherever the root
/// logger's appender goes (the log file once InitLogging has run).
OFLogger& ShellLogger();
