#include "cells/CellsLogger.h"

OFLogger& CellsLogger()
{
    // Made on first use, so a line logged from another file's static initialiser finds it ready.
    static OFLogger logger = OFLog::getLogger("VornDicomViewer.cells");
    return logger;
}
