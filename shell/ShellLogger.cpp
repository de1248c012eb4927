#include "shell/ShellLogger.h"

OFLogger& ShellLogger()
{
    // Made on first use, so a line logged from another file's static initialiser finds it ready.
    static OFLogger logger = OFLog::getLogger("VornDicomViewer.shell");
    return logger;
}
