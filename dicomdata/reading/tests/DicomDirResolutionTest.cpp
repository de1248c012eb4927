// A DICOMDIR's file IDs resolved on media built to make that costly: each folder is listed at most
// once, no combination of case variants and links is tried, nothing behind a link leading out is
// looked at, each file is handed on once, a cause of skipped records takes one log line, and a
// stop request ends the reading between records.
#include "dcmtk/config/osconfig.h"

#include "dcmjp2k/testsupport/LogCapture.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/OpenWatch.h"
#include "dicomdata/testsupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

using namespace QevDatapackage;
using KastorinTest::LogCapture;
using KastorinTest::OpenWatch;
using KastorinTest::TemporaryFolder;
namespace fs = std::filesystem;

namespace
{

// The media folder holds the DICOMDIR; the test's folder around it stands for the world outside.
class DicomDirResolution : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(fs::create_directory(Media())); }

    std::string Media(const std::string& relative = "") const { return folder.Path() + "media/" + relative; }

    // Only names and types count while a DICOMDIR is read: an empty file stands for an image.
    void Touch(const std::string& relative) const { std::ofstream(folder.File("media/" + relative)).close(); }

    void WriteDicomDir(const std::vector<std::string>& fileIds) const
    {
        std::vector<std::pair<std::string, std::string>> records;
        for (const std::string& id : fileIds)
            records.emplace_back("IMAGE", id);
        ASSERT_TRUE(KastorinTest::WriteDicomDir(Media("DICOMDIR"), records));
    }

    // As the loader reads a DICOMDIR given by its path.
    bool Read(DicomFileGroups& groups, const StopRequest& stopRequested = StopRequest()) const
    {
        auto header = std::make_shared<QevDicomPreINFO>(Media("DICOMDIR"));
        std::shared_ptr<QevDicomImage> image;
        return LoadFile(header, image, groups, true, stopRequested);
    }

    // The lines of the DICOMDIR's reading, without its path.
    std::vector<std::string> DicomDirLines(const LogCapture& log) const
    {
        const std::string prefix = Media("DICOMDIR") + ": ";
        std::vector<std::string> lines;
        for (const std::string& line : log.Matching(prefix))
            lines.push_back(line.substr(prefix.size()));
        return lines;
    }

    TemporaryFolder folder;
};

// ---- each folder listed once ----

// Every level holds a folder and links to it under other names; the ID walks down `levels` of them
// to a file that is missing at the bottom. Trying every variant of every level would take
// variants^levels walks.
struct LevelsCase
{
    const char* name;
    int levels;
    const char* folderName;
    std::vector<const char*> links; // to the folder, beside it
    const char* component;          // of the ID, at every level
    int records;
    bool severalNames; // the component matches several names but none exactly
};

void PrintTo(const LevelsCase& c, std::ostream* out)
{
    *out << c.name;
}

class LinkedLevels : public DicomDirResolution, public ::testing::WithParamInterface<LevelsCase>
{
};

TEST_P(LinkedLevels, EachFolderIsListedAtMostOnce)
{
    const LevelsCase& c = GetParam();
    std::vector<std::string> levels{Media()};
    std::string fileId;
    std::string taken; // the first name in byte order at each level
    for (int level = 0; level < c.levels; ++level)
    {
        fs::create_directory(levels.back() + c.folderName);
        std::string first = c.folderName;
        for (const char* link : c.links)
        {
            fs::create_directory_symlink(c.folderName, levels.back() + link);
            first = std::min(first, std::string(link));
        }
        levels.push_back(levels.back() + c.folderName + "/");
        fileId += std::string(c.component) + "\\";
        taken += (taken.empty() ? "" : "/") + first;
    }
    fileId += "MISSING";
    WriteDicomDir(std::vector<std::string>(static_cast<std::size_t>(c.records), fileId));

    OpenWatch watch;
    for (const std::string& level : levels)
        ASSERT_TRUE(watch.Watch(level));
    LogCapture log;
    DicomFileGroups groups;
    EXPECT_FALSE(Read(groups));
    EXPECT_TRUE(groups.empty());

    const std::vector<std::string> opened = watch.Opened();
    for (const std::string& level : levels)
        EXPECT_LE(std::count(opened.begin(), opened.end(), level + "/"), 1) << "listings of " << level;
    const std::string records = std::to_string(c.records) + (c.records == 1 ? " record " : " records ");
    std::vector<std::string> expected;
    if (c.severalNames)
        expected.push_back(records + "matched several names ignoring case, the first in byte order taken; file IDs: " +
                           fileId + " as " + taken + (c.records > 1 ? ", ..." : ""));
    expected.push_back(records + "skipped (the file is not found); file IDs: " + fileId + (c.records > 1 ? ", ..." : ""));
    EXPECT_EQ(DicomDirLines(log), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkedLevels,
                         ::testing::Values(LevelsCase{"LinkInUpperCaseAtEveryLevel", 12, "a", {"A"}, "A", 1, false},
                                           LevelsCase{"ManyRecords", 10, "a", {"A"}, "A", 50, false},
                                           LevelsCase{"EveryCaseVariantOfAThreeLetterName",
                                                      5,
                                                      "abc",
                                                      {"abC", "aBc", "aBC", "Abc", "AbC", "ABc", "ABC"},
                                                      "ABC",
                                                      1,
                                                      false},
                                           LevelsCase{"NoExactNameAtAnyLevel", 10, "ab", {"AB"}, "Ab", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- each file once ----

struct NamedAgainCase
{
    const char* name;
    std::vector<std::string> fileIds;
    std::vector<std::vector<std::string>> groups; // below the media
    std::string line;                             // what the log says of the records named again
};

void PrintTo(const NamedAgainCase& c, std::ostream* out)
{
    *out << c.name;
}

class FilesNamedAgain : public DicomDirResolution, public ::testing::WithParamInterface<NamedAgainCase>
{
};

TEST_P(FilesNamedAgain, AreHandedOnOnceWhereFirstNamed)
{
    const NamedAgainCase& c = GetParam();
    for (const char* file : {"IMG/IM1", "IMG/IM2", "B/1"})
        Touch(file);
    fs::create_directory_symlink("IMG", Media("ALIAS"));
    WriteDicomDir(c.fileIds);

    LogCapture log;
    DicomFileGroups groups;
    ASSERT_TRUE(Read(groups));
    DicomFileGroups expected;
    for (const auto& group : c.groups)
    {
        expected.emplace_back();
        for (const std::string& file : group)
            expected.back().push_back(Media(file));
    }
    EXPECT_EQ(groups, expected);
    EXPECT_EQ(DicomDirLines(log), std::vector<std::string>{c.line});
}

std::vector<std::string> Repeated(std::vector<std::string> first, const std::string& id, std::size_t times,
                                  const std::vector<std::string>& last)
{
    first.insert(first.end(), times, id);
    first.insert(first.end(), last.begin(), last.end());
    return first;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilesNamedAgain,
    ::testing::Values(NamedAgainCase{"ThousandsOfTimes",
                                     Repeated({"IMG\\IM1"}, "IMG\\IM1", 3000, {"IMG\\IM2"}),
                                     {{"IMG/IM1", "IMG/IM2"}},
                                     "3000 records skipped (the file is named by an earlier record); file IDs: IMG\\IM1, ..."},
                      NamedAgainCase{
                          "ThroughAnotherCaseOrALink",
                          {"IMG\\IM1", "img\\im1", "ALIAS\\IM1", "alias\\IM2", "IMG\\IM2", "Img\\iM1"},
                          {{"IMG/IM1"}, {"ALIAS/IM2"}},
                          "4 records skipped (the file is named by an earlier record); file IDs: img\\im1, ALIAS\\IM1, "
                          "IMG\\IM2, ..."},
                      NamedAgainCase{"AcrossFolders",
                                     {"B\\1", "IMG\\IM1", "B\\1", "IMG\\IM2"},
                                     {{"B/1"}, {"IMG/IM1", "IMG/IM2"}},
                                     "1 record skipped (the file is named by an earlier record); file IDs: B\\1"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- one line per cause ----

TEST_F(DicomDirResolution, SkippedRecordsTakeOneLinePerCause)
{
    Touch("IMG/IM1");
    Touch("GONE/.keep");
    fs::create_directory_symlink("..", Media("UP"));
    std::vector<std::string> fileIds = {"IMG\\IM1", "..\\decoy", "UP\\decoy"};
    for (int k = 0; k < 3000; ++k)
        fileIds.push_back("GONE\\" + std::to_string(k));
    fileIds.insert(fileIds.end(), {"C:\\IMG\\IM1", "DICOMDIR", "up\\other", "\\IMG\\IM1"});
    WriteDicomDir(fileIds);

    LogCapture log;
    DicomFileGroups groups;
    ASSERT_TRUE(Read(groups));
    EXPECT_EQ(groups, DicomFileGroups{{Media("IMG/IM1")}});
    const std::vector<std::string> lines = {
        "3 records skipped (the file ID is not a path below the DICOMDIR's folder); file IDs: ..\\decoy, "
        "C:\\IMG\\IM1, \\IMG\\IM1",
        "2 records skipped (the file leads outside the DICOMDIR's folder); file IDs: UP\\decoy, up\\other",
        "3000 records skipped (the file is not found); file IDs: GONE\\0, GONE\\1, GONE\\2, ...",
        "1 record skipped (the record names a DICOMDIR); file IDs: DICOMDIR"};
    EXPECT_EQ(DicomDirLines(log), lines);
}

// ---- names that differ only in case ----

struct SeveralNamesCase
{
    const char* name;
    std::vector<std::string> files; // on the media
    const char* fileId;
    const char* taken;  // below the media; null when nothing is
    std::string choice; // what the log says of the choice; empty when there was none
};

void PrintTo(const SeveralNamesCase& c, std::ostream* out)
{
    *out << c.name;
}

class SeveralNames : public DicomDirResolution, public ::testing::WithParamInterface<SeveralNamesCase>
{
};

TEST_P(SeveralNames, TheExactNameElseTheFirstInByteOrderIsTaken)
{
    const SeveralNamesCase& c = GetParam();
    for (const std::string& file : c.files)
        Touch(file);
    WriteDicomDir({c.fileId});

    LogCapture log;
    DicomFileGroups groups;
    EXPECT_EQ(Read(groups), c.taken != nullptr);
    EXPECT_EQ(groups, c.taken ? DicomFileGroups{{Media(c.taken)}} : DicomFileGroups());
    const std::vector<std::string> choices = log.Matching("matched several names ignoring case");
    if (c.choice.empty())
        EXPECT_TRUE(choices.empty());
    else
        EXPECT_EQ(choices, std::vector<std::string>{Media("DICOMDIR") +
                                                    ": 1 record matched several names ignoring "
                                                    "case, the first in byte order taken; file IDs: " +
                                                    c.choice});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeveralNames,
    ::testing::Values(
        SeveralNamesCase{"FirstInByteOrder",
                         {"img/IM1", "iMG/IM1", "Img/IM1", "imG/IM1"},
                         "IMG\\IM1",
                         "Img/IM1",
                         "IMG\\IM1 as Img/IM1"},
        SeveralNamesCase{"FirstInByteOrderOfTheFile",
                         {"IMG/im1", "IMG/Im1", "IMG/iM1"},
                         "IMG\\IM1",
                         "IMG/Im1",
                         "IMG\\IM1 as IMG/Im1"},
        // The other names are not tried: an ID costs what its components cost.
        SeveralNamesCase{"NoOtherTriedAfterTheFirst", {"Img/.keep", "img/IM1"}, "IMG\\IM1", nullptr, "IMG\\IM1 as Img"},
        SeveralNamesCase{"ExactNameBeforeAnyOther", {"IMG/.keep", "img/IM1"}, "IMG\\IM1", nullptr, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- nothing outside examined ----

// Following a link sets its access time (relatime: once it is older than its change time), so a
// link outside whose access time stays in 1970 was followed by nobody.
void SetAccessTimeTo1970(const std::string& link)
{
    const timespec times[2] = {{1, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << link;
}

time_t AccessTime(const std::string& link)
{
    struct stat status = {};
    ::lstat(link.c_str(), &status);
    return status.st_atime;
}

struct LinkOutCase
{
    const char* name;
    const char* target; // of media/OUT; {root} stands for the test's folder
    const char* fileId;
};

void PrintTo(const LinkOutCase& c, std::ostream* out)
{
    *out << c.name;
}

class LinksLeadingOut : public DicomDirResolution, public ::testing::WithParamInterface<LinkOutCase>
{
};

// Outside, `hop` links to a folder holding the file the record names; whatever lies behind the
// media's link OUT would be reached through it.
TEST_P(LinksLeadingOut, AreRefusedWithoutLookingBehindThem)
{
    const LinkOutCase& c = GetParam();
    const std::string outside = folder.Path();
    std::ofstream(folder.File("elsewhere/IM1")).close();
    fs::create_directory_symlink("elsewhere", outside + "hop");
    fs::create_directory_symlink("elsewhere", outside + "probe");
    fs::create_directory(Media("SUB"));
    fs::create_directory_symlink("../hop", Media("UPHOP"));
    std::string target = c.target;
    if (target.rfind("{root}", 0) == 0)
        target.replace(0, 6, outside);
    fs::create_directory_symlink(target, Media("OUT"));
    WriteDicomDir({c.fileId});

    SetAccessTimeTo1970(outside + "probe");
    struct stat through = {};
    ASSERT_EQ(::stat((outside + "probe/IM1").c_str(), &through), 0);
    if (AccessTime(outside + "probe") == 1)
        GTEST_SKIP() << "this file system keeps no access times of links";
    SetAccessTimeTo1970(outside + "hop");

    LogCapture log;
    DicomFileGroups groups;
    EXPECT_FALSE(Read(groups));
    EXPECT_TRUE(groups.empty());
    EXPECT_EQ(AccessTime(outside + "hop"), 1) << "a link outside the media was followed";
    EXPECT_EQ(DicomDirLines(log),
              std::vector<std::string>{"1 record skipped (the file leads outside the DICOMDIR's folder); file IDs: " +
                                       std::string(c.fileId)});
}

INSTANTIATE_TEST_SUITE_P(Cases, LinksLeadingOut,
                         ::testing::Values(LinkOutCase{"Relative", "../hop", "OUT\\IM1"},
                                           LinkOutCase{"Absolute", "{root}hop", "OUT\\IM1"},
                                           LinkOutCase{"NameMatchedIgnoringCase", "../hop", "out\\im1"},
                                           LinkOutCase{"ThroughAFolderOnTheMedia", "SUB/../../hop", "OUT\\IM1"},
                                           LinkOutCase{"ThroughAnotherLinkOnTheMedia", "UPHOP", "OUT\\IM1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- stop ----

// Each record names its file in another case, so that each lists a folder of its own.
TEST_F(DicomDirResolution, AStopRequestEndsTheReadingBetweenRecords)
{
    constexpr int kRecords = 2000;
    constexpr int kAsksBeforeStop = 20;
    std::vector<std::string> fileIds;
    for (int k = 0; k < kRecords; ++k)
    {
        Touch("D" + std::to_string(k) + "/f");
        fileIds.push_back("D" + std::to_string(k) + "\\F");
    }
    WriteDicomDir(fileIds);

    for (const bool preRead : {false, true})
    {
        OpenWatch watch;
        ASSERT_TRUE(watch.Watch(Media()));
        LogCapture log;
        std::atomic<int> asked{0};
        const StopRequest stopRequested = [&asked] { return ++asked > kAsksBeforeStop; };
        DicomFileGroups groups;
        std::shared_ptr<QevDicomPreINFO> header;
        EXPECT_FALSE(preRead ? PreLoadFile(Media("DICOMDIR"), header, groups, true, stopRequested)
                             : Read(groups, stopRequested));
        EXPECT_TRUE(groups.empty());
        EXPECT_TRUE(DicomDirLines(log).empty()) << DicomDirLines(log).front();
        const std::vector<std::string> opened = watch.Opened();
        const auto folders = std::count_if(opened.begin(), opened.end(),
                                           [this](const std::string& path) { return path.rfind(Media("D"), 0) == 0; });
        EXPECT_GT(asked, kAsksBeforeStop);
        EXPECT_LE(folders, kAsksBeforeStop) << "folders listed of " << kRecords;
    }
}

} // namespace
