#include "scene/SceneLogger.h"

namespace VornDicomScene
{

OFLogger& SceneLogger()
{
    // Made on first use, so a line logged from another file's static initialiser finds it ready.
    static OFLogger logger = OFLog::getLogger("VornDicomViewer.scene");
    return logger;
}

} // namespace VornDicomScene
