#include <gtest/gtest.h>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/oflog/logger.h"
#include "dcmtk/oflog/oflog.h"

#include "cells/CellsLogger.h"
#include "dicomdata/log/DicomDataLogger.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "foundation/LogPath.h"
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
// show none of them, whatever the names read, while the rest of each line stays as it was. The log
// file, which stays on the user's machine, keeps them. The lines are the reader's own: a file that
// is not read and a DICOMDIR record naming a file that is not there.
TEST(InitLoggingTest, CrashReportLinesHideEveryPathWholeWhateverItsNamesRead)
{
    struct Case
    {
        const char* form;
        std::string folder;
        std::vector<std::string> hidden; ///< words of the name that must not show
    };
    const std::vector<Case> cases = {
        {"colon and space", "DOE: JOHN", {"DOE", "JOHN"}},
        {"brackets", "[DOE] (JOHN) {X} <Y>", {"DOE", "JOHN"}},
        {"quotes", "\"DOE\" 'JOHN'", {"DOE", "JOHN"}},
        {"line end", "DOE\nJOHN", {"DOE", "JOHN"}},
        {"non-ASCII",
         "M\xC3\xBCller^J\xC3\xBCrgen \xE5\xB1\xB1\xE7\x94\xB0",
         {"M\xC3\xBCller", "J\xC3\xBCrgen", "\xE5\xB1\xB1"}},
        {"log words", "SMITH file IDs: ANN; file not read", {"SMITH", "ANN"}},
        {"ends like a path", "DOE JOHN is ", {"DOE", "JOHN"}},
    };

    RootLoggerGuard guard;
    KastorinTest::TemporaryFolder logFolder;
    const std::string path = InitLoggingIn(logFolder.Path());
    ASSERT_FALSE(path.empty());
    KastorinTest::TemporaryFolder data;
    const std::string root = data.Path() + "ROE_RICHARD/";
    std::vector<std::string> images;
    for (const Case& c : cases)
    {
        images.push_back(root + c.folder + "/IM1.dcm");
        std::ofstream(data.File("ROE_RICHARD/" + c.folder + "/IM1.dcm")).close();
        std::shared_ptr<QevDatapackage::QevDicomPreINFO> header;
        QevDatapackage::DicomFileGroups groups;
        EXPECT_FALSE(QevDatapackage::PreLoadFile(images.back(), header, groups)) << c.form;
        // A DICOMDIR of its own beside it, naming a file that is not there.
        const std::string dicomDir = root + c.folder + "/DICOMDIR";
        ASSERT_TRUE(KastorinTest::WriteDicomDir(dicomDir, {{"IMAGE", c.folder + "\\IM9"}})) << c.form;
        EXPECT_FALSE(QevDatapackage::PreLoadFile(dicomDir, header, groups)) << c.form;
    }
    // The first file again: the same placeholder.
    std::shared_ptr<QevDatapackage::QevDicomPreINFO> header;
    QevDatapackage::DicomFileGroups groups;
    QevDatapackage::PreLoadFile(images.front(), header, groups);

    const std::size_t count = 2 * cases.size() + 1;
    const std::vector<std::string> file = ReadLines(path);
    const std::vector<std::string> recent = RecentLines(count);
    ASSERT_EQ(file.size(), count);
    ASSERT_EQ(recent.size(), count);
    // Up to the function's signature and line; a signature ends with ")" or "const".
    const std::regex head(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} +[A-Z]+ \d+:\S+ .*?(\)|const)\d+ )");
    std::vector<std::string> placeholders;
    for (std::size_t i = 0; i < count; ++i)
    {
        const Case& c = cases[i + 1 == count ? 0 : i / 2];
        SCOPED_TRACE(i + 1 == count ? "the first file again" : c.form);
        std::string shown = root + c.folder;
        std::replace(shown.begin(), shown.end(), '\n', '?');
        const bool image = i % 2 == 0;
        // The log file keeps the path, with no mark around it.
        EXPECT_NE(file[i].find(image ? shown + "/IM1.dcm: empty file" : shown + "/DICOMDIR: 1 record skipped"),
                  std::string::npos)
            << file[i];
        EXPECT_EQ(file[i].find_first_of(std::string{kLogPathStart, kLogPathEnd}), std::string::npos) << file[i];

        const std::string& line = recent[i];
        std::smatch match;
        ASSERT_TRUE(std::regex_search(line, match, head)) << line;
        EXPECT_EQ(match.str(), file[i].substr(0, match.length())) << "time, level, thread, function and line";
        const std::string message = line.substr(match.length());
        for (const std::string& name : c.hidden)
            EXPECT_EQ(message.find(name), std::string::npos) << name << " in " << message;
        EXPECT_EQ(message.find("ROE_RICHARD"), std::string::npos) << message;
        EXPECT_EQ(message.find(data.Path()), std::string::npos) << message;
        if (image)
            EXPECT_TRUE(std::regex_match(message, std::regex(R"(<path [0-9a-f]{8}\.dcm>: empty file)"))) << message;
        else
            EXPECT_TRUE(std::regex_match(message, std::regex(R"(<path [0-9a-f]{8}>: 1 record skipped \(.*\); )"
                                                             R"(file IDs: <path [0-9a-f]{8}>)")))
                << message;
        placeholders.push_back(message.substr(0, message.find('>') + 1));
    }
    // Two files differ; the first file again gives its own placeholder.
    EXPECT_NE(placeholders[0], placeholders[2]);
    EXPECT_EQ(placeholders[0], placeholders[count - 1]);
}
