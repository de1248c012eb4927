#include <gtest/gtest.h>

#include "dicomdata/testsupport/TemporaryFolder.h"
#include "shell/CrashReport.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

TEST(CrashReportTest, NameHoldsCreationTimeThenCrashTime)
{
    const CrashReport::CivilTime created{2023, 1, 2, 3, 4, 5};
    const CrashReport::CivilTime crashed{2024, 11, 22, 13, 14, 59};
    EXPECT_EQ(CrashReport::FileName(created, crashed), "KASTORIN-20230102030405-20241122131459.dmp");

    std::tm createdTm{};
    createdTm.tm_year = 99;
    createdTm.tm_mon = 11;
    createdTm.tm_mday = 31;
    createdTm.tm_hour = 23;
    createdTm.tm_min = 59;
    createdTm.tm_sec = 58;
    std::tm crashedTm{};
    crashedTm.tm_year = 100;
    crashedTm.tm_mon = 0;
    crashedTm.tm_mday = 1;
    EXPECT_EQ(CrashReport::FileName(createdTm, crashedTm), "KASTORIN-19991231235958-20000101000000.dmp");
}

TEST(CrashReportTest, EpochConversionAgreesWithTheCLibrary)
{
    // Leap days, century rules, the epoch itself and times before it.
    const std::vector<std::int64_t> samples = {0,          -1,         951782400,  951868799, 4107542400,
                                               1709164800, 1234567890, -86400 * 365, 253402300799};
    for (const std::int64_t seconds : samples)
    {
        const std::time_t t = static_cast<std::time_t>(seconds);
        std::tm expected{};
        ASSERT_NE(gmtime_r(&t, &expected), nullptr);
        const CrashReport::CivilTime civil = CrashReport::FromEpochSeconds(seconds);
        EXPECT_EQ(civil.year, expected.tm_year + 1900) << seconds;
        EXPECT_EQ(civil.month, expected.tm_mon + 1) << seconds;
        EXPECT_EQ(civil.day, expected.tm_mday) << seconds;
        EXPECT_EQ(civil.hour, expected.tm_hour) << seconds;
        EXPECT_EQ(civil.minute, expected.tm_min) << seconds;
        EXPECT_EQ(civil.second, expected.tm_sec) << seconds;
    }
}

TEST(CrashReportTest, NoDebuggerDuringTests)
{
    EXPECT_FALSE(CrashReport::IsDebuggerAttached());
}

namespace
{
struct FatalCase
{
    const char* name;
    int signal;
};

class CrashReportDeathTest : public ::testing::TestWithParam<FatalCase>
{
};

std::vector<std::filesystem::path> Reports(const std::string& folder)
{
    std::vector<std::filesystem::path> reports;
    const std::regex name(R"(KASTORIN-\d{14}-\d{14}\.dmp)");
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (std::regex_match(entry.path().filename().string(), name))
            reports.push_back(entry.path());
    return reports;
}
} // namespace

TEST_P(CrashReportDeathTest, ReportIsWrittenAndTheSignalEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process runs this body again from the start: it must find the parent's folder.
    const char* const kVariable = "KASTORIN_TEST_CRASH_FOLDER";
    std::unique_ptr<KastorinTest::TemporaryFolder> ownFolder;
    std::string folder;
    if (const char* inherited = std::getenv(kVariable))
        folder = inherited;
    else
    {
        ownFolder = std::make_unique<KastorinTest::TemporaryFolder>();
        folder = ownFolder->Path();
        ::setenv(kVariable, folder.c_str(), 1);
    }
    const int signal = GetParam().signal;
    EXPECT_EXIT(
        {
            if (!CrashReport::Install(folder))
                std::_Exit(3);
            if (signal == SIGABRT)
                std::abort();
            std::raise(signal);
            std::_Exit(4); // not reached: the signal must end the process
        },
        ::testing::KilledBySignal(signal), "");
    ::unsetenv(kVariable);

    const std::vector<std::filesystem::path> reports = Reports(folder);
    ASSERT_EQ(reports.size(), 1u);
    std::ifstream file(reports.front());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find(std::string("Signal: ") + std::to_string(signal) + " (" + GetParam().name + ")"),
              std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find("Backtrace:\n"), std::string::npos);
    // At least one frame follows the header.
    EXPECT_GT(text.str().size(), text.str().find("Backtrace:\n") + 12);
}

INSTANTIATE_TEST_SUITE_P(FatalSignals, CrashReportDeathTest,
                         ::testing::Values(FatalCase{"SIGSEGV", SIGSEGV}, FatalCase{"SIGABRT", SIGABRT},
                                           FatalCase{"SIGFPE", SIGFPE}),
                         [](const ::testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.name); });
