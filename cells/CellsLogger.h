#pragma once

// Brings DCMTK in: include it from .cpp files only.
#include "dcmtk/config/osconfig.h"
#include "dcmtk/oflog/oflog.h"

/// The logger of the cells library, "VornDicomViewer.cells": a child of the application's logger,
/// so the log set-up (appender, layout, level) applies to it too. Made on first use.
OFLogger& CellsLogger();
