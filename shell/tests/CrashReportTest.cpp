#include <gtest/gtest.h>

#include "dicomdata/testsupport/TemporaryFolder.h"
#include "foundation/Thread.h"
#include "shell/CrashReport.h"

#include <omp.h>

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

// The folder the reports go to. A death test's child runs the test body again from the start:
// it finds the parent's folder in the environment.
std::string CrashFolder(std::unique_ptr<KastorinTest::TemporaryFolder>& own)
{
    const char* const kVariable = "KASTORIN_TEST_CRASH_FOLDER";
    if (const char* inherited = std::getenv(kVariable))
        return inherited;
    own = std::make_unique<KastorinTest::TemporaryFolder>();
    ::setenv(kVariable, own->Path().c_str(), 1);
    return own->Path();
}

void ExpectOneReport(const std::string& folder, int signal, const char* name)
{
    ::unsetenv("KASTORIN_TEST_CRASH_FOLDER");
    const std::vector<std::filesystem::path> reports = Reports(folder);
    ASSERT_EQ(reports.size(), 1u);
    std::ifstream file(reports.front());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find(std::string("Signal: ") + std::to_string(signal) + " (" + name + ")"),
              std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find("Backtrace:\n"), std::string::npos);
    // At least one frame follows the header.
    EXPECT_GT(text.str().size(), text.str().find("Backtrace:\n") + 12);
}

TEST_P(CrashReportDeathTest, ReportIsWrittenAndTheSignalEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::unique_ptr<KastorinTest::TemporaryFolder> ownFolder;
    const std::string folder = CrashFolder(ownFolder);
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
    ExpectOneReport(folder, signal, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(FatalSignals, CrashReportDeathTest,
                         ::testing::Values(FatalCase{"SIGSEGV", SIGSEGV}, FatalCase{"SIGABRT", SIGABRT},
                                           FatalCase{"SIGFPE", SIGFPE}),
                         [](const ::testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.name); });

namespace
{

volatile bool g_keepRecursing = true;

// Each level keeps a kilobyte alive, so the recursion runs into the guard page quickly.
int Overflow(int depth)
{
    volatile char frame[1024];
    frame[depth % sizeof(frame)] = static_cast<char>(depth);
    return g_keepRecursing ? Overflow(depth + 1) + frame[0] : 0;
}

class OverflowingThread : public VornDicomCommon::Thread
{
public:
    explicit OverflowingThread(bool inParallelLoop) : m_inParallelLoop(inParallelLoop) {}
    ~OverflowingThread() override { Join(); }

protected:
    void Run() override
    {
        if (!m_inParallelLoop)
        {
            Overflow(0);
            return;
        }
        // The overflow happens on a worker of this thread's OpenMP team, not on the thread itself.
#pragma omp parallel num_threads(2)
        {
            if (omp_get_thread_num() == 1)
                Overflow(0);
        }
    }

private:
    bool m_inParallelLoop;
};

struct OverflowCase
{
    const char* name;
    bool inParallelLoop;
};

class CrashReportOverflowTest : public ::testing::TestWithParam<OverflowCase>
{
};

} // namespace

TEST_P(CrashReportOverflowTest, StackOverflowOnAWorkerIsReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::unique_ptr<KastorinTest::TemporaryFolder> ownFolder;
    const std::string folder = CrashFolder(ownFolder);
    // The sanitizers give every thread a signal stack of their own; the child must show that
    // the viewer's threads get one without them.
    const char* inherited = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions = std::string(inherited ? inherited : "") + ":use_sigaltstack=0";
    ::setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
    const bool inParallelLoop = GetParam().inParallelLoop;
    EXPECT_EXIT(
        {
            if (!CrashReport::Install(folder))
                std::_Exit(3);
            OverflowingThread thread(inParallelLoop);
            thread.Start();
            thread.Join();
            std::_Exit(4); // not reached: the overflow must end the process
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    if (inherited)
        ::setenv("ASAN_OPTIONS", inherited, 1);
    else
        ::unsetenv("ASAN_OPTIONS");
    ExpectOneReport(folder, SIGSEGV, "SIGSEGV");
}

INSTANTIATE_TEST_SUITE_P(Threads, CrashReportOverflowTest,
                         ::testing::Values(OverflowCase{"WorkerThread", false}, OverflowCase{"OpenMPWorker", true}),
                         [](const ::testing::TestParamInfo<OverflowCase>& info) { return std::string(info.param.name); });
