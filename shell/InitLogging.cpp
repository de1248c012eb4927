#include "shell/InitLogging.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/oflog/fileap.h"
#include "dcmtk/oflog/layout.h"
#include "dcmtk/oflog/logger.h"
#include "dcmtk/oflog/oflog.h"
#include "dcmtk/oflog/spi/filter.h"
#include "dcmtk/oflog/spi/logevent.h"

#include "foundation/LogPath.h"
#include "shell/ApplicationFolders.h"
#include "shell/LogPathPlaceholders.h"
#include "shell/RecentLogLines.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

namespace
{
// Reading a header stops on purpose at the first tag past the series, and the toolkit warns of
// it every time: a folder of thousands of files would bury every real warning.
class HeaderStopFilter : public dcmtk::log4cplus::spi::Filter
{
public:
    dcmtk::log4cplus::spi::FilterResult decide(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) const override
    {
        const OFString& message = event.getMessage();
        const bool headerStop = event.getLoggerName().find("dcmtk.dcmdata") == 0 &&
                                message.find("encountered, skipping rest of dataset") != OFString_npos;
        return headerStop ? dcmtk::log4cplus::spi::DENY : dcmtk::log4cplus::spi::NEUTRAL;
    }
};
// Keeps each line for the crash report as the file gets it, but with placeholders for its paths:
// a report is sent to maintainers, the log stays on the user's machine.
class RecentLinesAppender : public dcmtk::log4cplus::Appender
{
public:
    ~RecentLinesAppender() override { destructorImpl(); }
    void close() override { closed = true; }

protected:
    void append(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) override
    {
        const std::string kept = WithPathPlaceholders(formatEvent(event));
        RecentLogLines::Process().Add(kept.c_str(), kept.size());
    }
};

// The log file's lines: its paths as they are, without the marks that tell them apart.
class UnmarkedPatternLayout : public dcmtk::log4cplus::PatternLayout
{
public:
    using PatternLayout::PatternLayout;

    void formatAndAppend(dcmtk::log4cplus::tostream& output,
                         const dcmtk::log4cplus::spi::InternalLoggingEvent& event) override
    {
        dcmtk::log4cplus::tostringstream line;
        PatternLayout::formatAndAppend(line, event);
        output << WithoutPathMarks(line.str());
    }
};

dcmtk::log4cplus::SharedAppenderPtr WithLayoutAndFilter(dcmtk::log4cplus::Appender* appender,
                                                        dcmtk::log4cplus::Layout* layout)
{
    dcmtk::log4cplus::SharedAppenderPtr shared(appender);
    shared->setLayout(OFunique_ptr<dcmtk::log4cplus::Layout>(layout));
    shared->setFilter(dcmtk::log4cplus::spi::FilterPtr(new HeaderStopFilter));
    return shared;
}
} // namespace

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

    dcmtk::log4cplus::Logger root = dcmtk::log4cplus::Logger::getRoot();
    root.removeAllAppenders();
    root.addAppender(
        WithLayoutAndFilter(new dcmtk::log4cplus::RollingFileAppender(path.c_str(), maxFileSize, maxBackups, true),
                            new UnmarkedPatternLayout(kLogPattern)));
    root.addAppender(WithLayoutAndFilter(new RecentLinesAppender, new dcmtk::log4cplus::PatternLayout(kLogPattern)));
    root.setLogLevel(dcmtk::log4cplus::INFO_LOG_LEVEL);
    return path;
}
