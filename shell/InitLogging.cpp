#include "shell/InitLogging.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/oflog/fileap.h"
#include "dcmtk/oflog/layout.h"
#include "dcmtk/oflog/logger.h"
#include "dcmtk/oflog/oflog.h"

#include "shell/ApplicationFolders.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

std::string InitLogging()
{
    const std::string folder = ApplicationFolders::OutputFolder();
    if (folder.empty())
        return std::string();
    return InitLoggingIn(folder);
}

std::string InitLoggingIn(const std::string& folder, long maxFileSize, int maxBackups)
{
    // The logging library creates no folders and reports a file it cannot open only on stderr.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string path = (std::filesystem::path(folder) / kLogFileName).string();
    {
        std::ofstream probe(path, std::ios::app);
        if (!probe)
            return std::string();
    }

    dcmtk::log4cplus::SharedAppenderPtr appender(
        new dcmtk::log4cplus::RollingFileAppender(path.c_str(), maxFileSize, maxBackups, true));
    OFunique_ptr<dcmtk::log4cplus::Layout> layout(new dcmtk::log4cplus::PatternLayout(kLogPattern));
    appender->setLayout(OFmove(layout));

    dcmtk::log4cplus::Logger root = dcmtk::log4cplus::Logger::getRoot();
    root.removeAllAppenders();
    root.addAppender(appender);
    root.setLogLevel(dcmtk::log4cplus::INFO_LOG_LEVEL);
    return path;
}
