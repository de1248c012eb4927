#include "dicomdata/log/DicomDataLogger.h"

#include <algorithm>
#include <cctype>

namespace QevDatapackage
{

OFLogger& DicomDataLogger()
{
    // Made on first use, so a line logged from another file's static initialiser finds it ready.
    static OFLogger logger = OFLog::getLogger("VornDicomViewer.dicomdata");
    return logger;
}

std::string Printable(std::string text)
{
    std::replace_if(
        text.begin(), text.end(), [](char c) { return std::iscntrl(static_cast<unsigned char>(c)); }, '?');
    return text;
}

} // namespace QevDatapackage
