#include <gtest/gtest.h>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/oflog/logger.h"
#include "dcmtk/oflog/oflog.h"

#include "cells/CellsLogger.h"
#include "dicomdata/DicomDataLogger.h"
#include "dicomdata/DicomFileReading.h"
#include "dicomdata/QevDicomPreINFO.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "shell/ApplicationFolders.h"
#include "shell/InitLogging.h"
#include "shell/RecentLogLines.h"
#include "shell/ShellLogger.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Puts the root logger back as the other tests expect it (no file, level INFO).
class RootLoggerGuard
{
public:
    ~RootLoggerGuard()
    {
        dcmtk::log4cplus::Logger root = dcmtk::log4cplus::Logger::getRoot();
        root.removeAllAppenders();
        root.setLogLevel(dcmtk::log4cplus::INFO_LOG_LEVEL);
    }
};

std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// Returns the line of its log call.
int LogSomething()
{
    OFLogger logger = OFLog::getLogger("VornDicomViewer");
    OFLOG_INFO(logger, "log line under test");
    return __LINE__ - 1;
}
} // namespace

TEST(InitLoggingTest, LinesFollowThePatternAndDebugIsDropped)
{
    RootLoggerGuard guard;
    KastorinTest::TemporaryFolder folder;
    const std::string path = InitLoggingIn(folder.Path() + "made/by/logging");
    ASSERT_EQ(path, folder.Path() + "made/by/logging/KASTORIN.log");

    const int line = LogSomething();
    OFLogger logger = OFLog::getLogger("VornDicomViewer");
    OFLOG_DEBUG(logger, "below the level");

    const std::vector<std::string> lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 1u);
    // Date and time with milliseconds, level in five columns, pid:thread, signature then line.
    const std::regex pattern(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}  INFO \d+:\S+ .*LogSomething\(\)(\d+) log line under test$)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, pattern)) << lines[0];
    EXPECT_EQ(match[1].str(), std::to_string(line));
}

TEST(InitLoggingTest, EveryLibrarysLoggerWritesThroughTheApplicationLogger)
{
    RootLoggerGuard guard;
    KastorinTest::TemporaryFolder folder;
    const std::string path = InitLoggingIn(folder.Path());
    ASSERT_FALSE(path.empty());

    OFLOG_INFO(QevDatapackage::DicomDataLogger(), "from dicomdata");
    OFLOG_INFO(CellsLogger(), "from cells");
    OFLOG_INFO(ShellLogger(), "from shell");
    OFLOG_DEBUG(ShellLogger(), "below the root's level");
    // A level set on the application's logger holds for every library below it.
    dcmtk::log4cplus::Logger application = dcmtk::log4cplus::Logger::getInstance("VornDicomViewer");
    const dcmtk::log4cplus::LogLevel previous = application.getLogLevel();
    application.setLogLevel(dcmtk::log4cplus::WARN_LOG_LEVEL);
    OFLOG_INFO(CellsLogger(), "below the application's level");
    OFLOG_WARN(QevDatapackage::DicomDataLogger(), "warning from dicomdata");
    application.setLogLevel(previous);
    // One library's lines can be turned off by its own logger's name.
    dcmtk::log4cplus::Logger cells = dcmtk::log4cplus::Logger::getInstance("VornDicomViewer.cells");
    cells.setLogLevel(dcmtk::log4cplus::OFF_LOG_LEVEL);
    OFLOG_WARN(CellsLogger(), "cells turned off");
    OFLOG_WARN(ShellLogger(), "shell still on");
    cells.setLogLevel(dcmtk::log4cplus::NOT_SET_LOG_LEVEL);

    const std::vector<std::string> lines = ReadLines(path);
    const std::vector<std::string> expected = {"from dicomdata", "from cells", "from shell", "warning from dicomdata",
                                               "shell still on"};
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find(" " + expected[i]), std::string::npos) << lines[i];
}

TEST(InitLoggingTest, RollsOverAndKeepsFiveBackups)
{
    RootLoggerGuard guard;
    KastorinTest::TemporaryFolder folder;
    // The logging library's smallest roll-over size.
    const long size = 200 * 1024;
    const std::string path = InitLoggingIn(folder.Path(), size, 5);
    ASSERT_FALSE(path.empty());

    OFLogger logger = OFLog::getLogger("VornDicomViewer");
    const std::string payload(1000, 'x');
    for (int i = 0; i < 1600; ++i) // about 1.7 MB: more than eight files' worth
        OFLOG_INFO(logger, "line " << i << " " << payload);

    namespace fs = std::filesystem;
    EXPECT_TRUE(fs::exists(path));
    for (int i = 1; i <= 5; ++i)
    {
        const std::string backup = path + "." + std::to_string(i);
        ASSERT_TRUE(fs::exists(backup)) << backup;
        EXPECT_LE(fs::file_size(backup), static_cast<std::uintmax_t>(size) + 2000) << backup;
    }
    EXPECT_FALSE(fs::exists(path + ".6"));
    // The newest line is in the current file, the oldest ones are gone.
    const std::vector<std::string> lines = ReadLines(path);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("line 1599 "), std::string::npos);
    EXPECT_EQ(ReadLines(path + ".5").front().find("line 0 "), std::string::npos);
}

TEST(InitLoggingTest, UnwritableFolderFallsBackToTheUserFolder)
{
    KastorinTest::TemporaryFolder folder;
    const std::string base = folder.Path().substr(0, folder.Path().size() - 1);
    const std::string aFile = folder.File("plain-file");
    std::ofstream(aFile) << "x";
    const std::string fallback = base + "/user/data";

    EXPECT_EQ(ApplicationFolders::ChooseWritableFolder(base, fallback), base);
    EXPECT_EQ(ApplicationFolders::ChooseWritableFolder(base + "/missing", fallback), fallback);
    EXPECT_TRUE(std::filesystem::is_directory(fallback));
    EXPECT_EQ(ApplicationFolders::ChooseWritableFolder(aFile, fallback), fallback);
    EXPECT_EQ(ApplicationFolders::ChooseWritableFolder(aFile, aFile + "/below"), "");

    // The log then goes to the fallback.
    RootLoggerGuard guard;
    EXPECT_EQ(InitLoggingIn(ApplicationFolders::ChooseWritableFolder(base + "/missing", fallback)),
              fallback + "/KASTORIN.log");

    const std::string readOnly = base + "/readonly";
    std::filesystem::create_directories(readOnly);
    ::chmod(readOnly.c_str(), 0500);
    if (::geteuid() != 0) // permissions bind everyone but the superuser
    {
        EXPECT_EQ(ApplicationFolders::ChooseWritableFolder(readOnly, fallback), fallback);
    }
    ::chmod(readOnly.c_str(), 0700);
}

TEST(InitLoggingTest, HeaderReadsStoppingAtTheSeriesAreNotLoggedOtherToolkitWarningsAre)
{
    RootLoggerGuard guard;
    KastorinTest::TemporaryFolder folder;
    const std::string path = InitLoggingIn(folder.Path());
    ASSERT_FALSE(path.empty());

    // A header read stops at the first tag past the series; the toolkit warns of that each time.
    std::shared_ptr<QevDatapackage::QevDicomPreINFO> header;
    QevDatapackage::DicomFileGroups groups;
    ASSERT_TRUE(QevDatapackage::PreLoadFile(std::string(KASTORIN_TESTDATA) + "/ct/ct_small.dcm", header, groups));
    OFLogger toolkit = OFLog::getLogger("dcmtk.dcmdata.test");
    OFLOG_WARN(toolkit, "DcmElement: a real problem");

    const std::vector<std::string> lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("a real problem"), std::string::npos) << lines[0];
}

namespace
{
// The last `count` lines of the ring the crash report writes.
std::vector<std::string> RecentLines(std::size_t count)
{
    const int fd = ::memfd_create("recent-lines", 0);
    RecentLogLines::Process().WriteTo(fd);
    std::string text(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
    ::pread(fd, text.data(), text.size(), 0);
    ::close(fd);
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(std::min(count, lines.size())));
    return lines;
}
} // namespace

// A crash report is sent to maintainers, and folder names are often patients' names: its log lines
// show none of them, in any form the viewer logs a path in, while the rest of each line stays as
// it was. The log file, which stays on the user's machine, keeps them.
TEST(InitLoggingTest, CrashReportLinesHideTheNamesOfPathsTheLogFileKeeps)
{
    struct Case
    {
        const char* form;
        std::string message;
        std::vector<std::string> hidden; ///< names that must not show
        std::vector<std::string> shown;  ///< what must still show
    };
    const std::vector<Case> cases = {
        {"absolute, before what happened",
         "/srv/PACS/DOE_JOHN_19550101/IMG1.dcm: not a DICOM file (12 bytes)",
         {"srv", "PACS", "DOE_JOHN_19550101", "IMG1"},
         {".dcm>: not a DICOM file (12 bytes)"}},
        {"relative", "./scans/DOE_JOHN/IMG2.dcm: empty file", {"scans", "DOE_JOHN", "IMG2"}, {".dcm>: empty file"}},
        {"relative, spaces in folder names",
         "DOE JOHN/IMG1: dataset cannot be read (I/O suspension or premature end of stream)",
         {"DOE", "JOHN", "IMG1"},
         {"<path ", ">: dataset cannot be read (I/O suspension or premature end of stream)"}},
        {"folder with spaces at the end",
         "ScanningFilesCommand::ExecuteFolder_i Start /srv/DOE JOHN MRI",
         {"srv", "DOE", "JOHN", "MRI"},
         {"ScanningFilesCommand::ExecuteFolder_i Start <path "}},
        {"after a label", "FilesPath:/home/Ann Smith/CT", {"home", "Ann", "Smith", "CT"}, {"FilesPath:<path "}},
        {"the whole message", "/srv/DOE JOHN/IM3.DCM", {"srv", "DOE", "JOHN", "IM3"}, {".DCM>"}},
        {"followed by words",
         "/srv/DOE JOHN/PR1.dcm is PR Modality File",
         {"DOE", "JOHN", "PR1"},
         {".dcm> is PR Modality File"}},
        {"in parentheses",
         "/srv/DICOMDIR: record referencing a DICOMDIR (/srv/DOE (JOHN)/SUB/DICOMDIR) skipped",
         {"srv", "DOE", "JOHN", "SUB"},
         {">: record referencing a DICOMDIR (<path ", ">) skipped"}},
        {"in quotes",
         "ReleaseToTempFolder: cannot write \"/home/Ann Smith/DOE JOHN.html\" now",
         {"home", "Ann", "Smith", "DOE", "JOHN"},
         {"ReleaseToTempFolder: cannot write \"<path ", ".html>\" now"}},
        {"file ID with backslashes",
         "/srv/DICOMDIR: referenced file ID DOE JOHN\\IMG4 is not a path below the DICOMDIR's folder; record skipped",
         {"DOE", "JOHN", "IMG4"},
         {" is not a path below the DICOMDIR's folder; record skipped"}},
        {"file ID leading out",
         "/srv/DICOMDIR: referenced file ..\\SMITH^ANN\\IM5 leads outside the DICOMDIR's "
         "folder; record skipped",
         {"SMITH", "ANN", "IM5"},
         {" leads outside the DICOMDIR's folder; record skipped"}},
        {"file ID of one name",
         "/srv/DICOMDIR: referenced file IM000006 not found; record skipped",
         {"IM000006"},
         {"> not found; record skipped"}},
        {"list of file IDs of one name and with separators",
         "/srv/DICOMDIR: 3 records skipped (the file is not found); file IDs: SMITH_ANN, DOE JOHN\\IM8, ...",
         {"SMITH", "ANN", "DOE", "JOHN", "IM8"},
         {">: 3 records skipped (the file is not found); file IDs: <path "}},
        {"names taken ignoring case",
         "/srv/DICOMDIR: 1 record matched several names ignoring case, the first in byte order taken; file IDs: "
         "DOE\\IM9 as Doe/IM9",
         {"DOE", "Doe", "IM9"},
         {"the first in byte order taken; file IDs: <path "}},
        {"a second file", "/srv/PACS/DOE_JOHN_19550101/IMG7.dcm: not a DICOM file (12 bytes)", {"IMG7"}, {}},
        {"the first file again", "/srv/PACS/DOE_JOHN_19550101/IMG1.dcm: not a DICOM file (12 bytes)", {"IMG1"}, {}},
    };

    RootLoggerGuard guard;
    KastorinTest::TemporaryFolder folder;
    const std::string path = InitLoggingIn(folder.Path());
    ASSERT_FALSE(path.empty());
    for (const Case& c : cases)
        OFLOG_WARN(QevDatapackage::DicomDataLogger(), c.message);

    const std::vector<std::string> file = ReadLines(path);
    const std::vector<std::string> recent = RecentLines(cases.size());
    ASSERT_EQ(file.size(), cases.size());
    ASSERT_EQ(recent.size(), cases.size());
    const std::regex head(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}  WARN \d+:\S+ .*\)\d+ )");
    std::vector<std::string> placeholders;
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].form);
        EXPECT_EQ(file[i].substr(file[i].size() - cases[i].message.size()), cases[i].message);
        const std::string& line = recent[i];
        std::smatch match;
        ASSERT_TRUE(std::regex_search(line, match, head)) << line;
        EXPECT_EQ(match.str(), file[i].substr(0, match.length())) << "time, level, thread, function and line";
        const std::string message = line.substr(match.length());
        for (const std::string& name : cases[i].hidden)
            EXPECT_EQ(message.find(name), std::string::npos) << name << " in " << message;
        for (const std::string& words : cases[i].shown)
            EXPECT_NE(message.find(words), std::string::npos) << words << " not in " << message;
        placeholders.push_back(message.substr(0, message.find('>') + 1));
    }
    // The first file and the second give different placeholders; the first again gives its own.
    EXPECT_NE(placeholders[0], placeholders[cases.size() - 2]);
    EXPECT_EQ(placeholders[0], placeholders[cases.size() - 1]);
}
