#include "shell/ShellLogger.h"

OFLogger& ShellLogger()
{
    static OFLogger logger = OFLog::getLogger("VornDicomViewer");
    return logger;
}
