#include "dicomdata/DicomDataLogger.h"

namespace QevDatapackage
{

OFLogger& DicomDataLogger()
{
    // Made on first use, so a line logged from another file's static initialiser finds it ready.
    static OFLogger logger = OFLog::getLogger("VornDicomViewer.dicomdata");
    return logger;
}

} // namespace QevDatapackage
