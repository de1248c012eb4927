#include <gtest/gtest.h>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/oflog/oflog.h"

#include "dicomdata/memory/PixelThreads.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "foundation/Thread.h"
#include "shell/BuildRevision.h"
#include "shell/CrashReport.h"
#include "shell/InitLogging.h"
#include "shell/ShellLogger.h"

#include <omp.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <pthread.h>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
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

namespace
{
std::string ReadOneReport(const std::string& folder)
{
    ::unsetenv("KASTORIN_TEST_CRASH_FOLDER");
    const std::vector<std::filesystem::path> reports = Reports(folder);
    if (reports.size() != 1)
        return "<" + std::to_string(reports.size()) + " reports>";
    std::ifstream file(reports.front());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void ExpectOneReport(const std::string& folder, int signal, const char* name)
{
    const std::string text = ReadOneReport(folder);
    EXPECT_NE(text.find(std::string("Signal: ") + std::to_string(signal) + " (" + name + ")"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Backtrace:\n"), std::string::npos);
    // At least one frame follows the header.
    EXPECT_GT(text.size(), text.find("Backtrace:\n") + 12);
}

// The GNU build-id note of an ELF file, read from its section headers on disk (the report reads
// the loaded program's segments instead).
std::string BuildIdOfFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header{};
    if (!file.read(reinterpret_cast<char*>(&header), sizeof(header)) || header.e_ident[EI_CLASS] != ELFCLASS64)
        return "<not a 64-bit ELF file>";
    for (unsigned i = 0; i < header.e_shnum; ++i)
    {
        Elf64_Shdr section{};
        file.seekg(static_cast<std::streamoff>(header.e_shoff + i * header.e_shentsize));
        file.read(reinterpret_cast<char*>(&section), sizeof(section));
        if (!file || section.sh_type != SHT_NOTE)
            continue;
        std::string notes(section.sh_size, '\0');
        file.seekg(static_cast<std::streamoff>(section.sh_offset));
        file.read(notes.data(), static_cast<std::streamsize>(notes.size()));
        const std::size_t align = section.sh_addralign == 8 ? 8 : 4;
        const auto padded = [align](std::size_t size) { return (size + align - 1) / align * align; };
        for (std::size_t at = 0; at + sizeof(Elf64_Nhdr) <= notes.size();)
        {
            Elf64_Nhdr note{};
            std::memcpy(&note, notes.data() + at, sizeof(note));
            const std::size_t name = at + sizeof(note);
            const std::size_t description = name + padded(note.n_namesz);
            if (note.n_type == NT_GNU_BUILD_ID && notes.compare(name, 4, std::string("GNU\0", 4)) == 0)
            {
                std::string hex;
                for (std::size_t k = 0; k < note.n_descsz; ++k)
                {
                    char digits[3];
                    std::snprintf(digits, sizeof(digits), "%02x", static_cast<unsigned char>(notes[description + k]));
                    hex += digits;
                }
                return hex;
            }
            at = description + padded(note.n_descsz);
        }
    }
    return "<no build id>";
}

// The "Name: value" lines of the report's head, before the backtrace.
std::map<std::string, std::string> HeadFields(const std::string& report)
{
    std::map<std::string, std::string> fields;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line) && line != "Backtrace:";)
    {
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos)
            fields[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return fields;
}

// The lines after the log heading.
std::vector<std::string> LogLines(const std::string& report)
{
    const std::string heading = "\nLast log lines:\n";
    const std::size_t at = report.find(heading);
    std::vector<std::string> lines;
    if (at == std::string::npos)
        return lines;
    std::istringstream rest(report.substr(at + heading.size()));
    for (std::string line; std::getline(rest, line);)
        lines.push_back(line);
    return lines;
}

// How the child dies.
enum class Death
{
    NullWrite,  // a store through a null pointer
    ZeroDivide, // an integer division by zero
    Abort,      // abort(), as a failed assertion or std::terminate do
    Kill,       // kill() of the own process, as another process would send it
};

// Faults for real: the sanitizers would report the null store or the division themselves.
__attribute__((no_sanitize("undefined"), noinline)) void Die(Death death)
{
    volatile int* volatile nowhere = nullptr;
    volatile int zero = 0;
    volatile int one = 1; // 1 / x needs no division instruction
    switch (death)
    {
    case Death::NullWrite:
        *nowhere = 1;
        break;
    case Death::ZeroDivide:
        zero = one / zero;
        break;
    case Death::Abort:
        std::abort();
    case Death::Kill:
        ::kill(::getpid(), SIGSEGV);
        break;
    }
    ::pause(); // a sent signal may arrive a moment later
}

class DyingThread : public VornDicomCommon::Thread
{
public:
    explicit DyingThread(Death death) : m_death(death) {}
    ~DyingThread() override { Join(); }

protected:
    void Run() override { Die(m_death); }

private:
    Death m_death;
};

struct ReportCase
{
    const char* name;
    Death death;
    bool onNamedThread;
    int signal;
    const char* signalName;
    const char* code;    // the Code line
    const char* address; // regular expression of the Address line; null: no such line
};

class CrashReportFieldsTest : public ::testing::TestWithParam<ReportCase>
{
};

constexpr int kLoggedLines = 80;
} // namespace

TEST_P(CrashReportFieldsTest, ReportNamesBuildSignalCodeThreadAndTheLastLogLines)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::unique_ptr<KastorinTest::TemporaryFolder> ownFolder;
    const std::string folder = CrashFolder(ownFolder);
    const ReportCase& param = GetParam();
    EXPECT_EXIT(
        {
            if (!CrashReport::Install(folder) || InitLoggingIn(folder + "/log").empty())
                std::_Exit(3);
            ::alarm(60); // a report that never ends must not hang the suite
            for (int i = 0; i < kLoggedLines; ++i)
                OFLOG_INFO(ShellLogger(), "numbered line " << i);
            if (param.onNamedThread)
            {
                DyingThread thread(param.death);
                thread.Start("crash-test");
                thread.Join();
            }
            else
                Die(param.death);
            std::_Exit(4); // not reached: the signal must end the process
        },
        ::testing::KilledBySignal(param.signal), "");
    const std::string report = ReadOneReport(folder);
    std::map<std::string, std::string> fields = HeadFields(report);

    EXPECT_EQ(fields["Version"], kBuildVersion);
    EXPECT_EQ(fields["Revision"], kBuildRevision);
    EXPECT_TRUE(std::regex_match(fields["Revision"], std::regex("[0-9a-f]{12}(-dirty)?|unknown")))
        << fields["Revision"];
    EXPECT_EQ(fields["Build id"], BuildIdOfFile("/proc/self/exe"));
    EXPECT_EQ(fields["Signal"], std::to_string(param.signal) + " (" + param.signalName + ")");
    EXPECT_EQ(fields["Code"], param.code);
    if (param.address)
    {
        EXPECT_TRUE(std::regex_match(fields["Address"], std::regex(param.address))) << fields["Address"];
        EXPECT_EQ(fields.count("Sent by"), 0u);
    }
    else
    {
        // A sent signal has no fault address; its sender is named (here the process itself).
        EXPECT_EQ(fields.count("Address"), 0u) << fields["Address"];
        EXPECT_TRUE(std::regex_match(
            fields["Sent by"],
            std::regex(R"(process \d+ "shell_tests" \(this process\), user )" + std::to_string(::getuid()))))
            << fields["Sent by"];
    }
    EXPECT_TRUE(std::regex_match(fields["Process"], std::regex(R"(\d+)"))) << fields["Process"];
    const std::string thread =
        param.onNamedThread ? R"(\d+ "crash-test")" : fields["Process"] + R"( "shell_tests" \(main, UI\))";
    EXPECT_TRUE(std::regex_match(fields["Thread"], std::regex(thread))) << fields["Thread"];
    // The first frame may be named: under ThreadSanitizer it is the sanitizer's backtrace.
    EXPECT_TRUE(
        std::regex_search(report, std::regex(R"(\nBacktrace:\n.*\([A-Za-z_0-9]*\+?0x[0-9a-f]+\) ?\[0x[0-9a-f]+\]\n)")))
        << report;

    // The last 50 of the 80 lines, oldest first, each as the log file has it.
    const std::vector<std::string> lines = LogLines(report);
    ASSERT_EQ(lines.size(), 50u) << report;
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        const std::string expected = "numbered line " + std::to_string(kLoggedLines - 50 + static_cast<int>(i));
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(\d{4}-\d\d-\d\d [\d:.]+  INFO \d+:\S+ .* )" + expected)))
            << lines[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Deaths, CrashReportFieldsTest,
                         ::testing::Values(ReportCase{"NullWriteOnANamedThread", Death::NullWrite, true, SIGSEGV,
                                                      "SIGSEGV", "1 (SEGV_MAPERR)", "0x0000000000000000"},
                                           ReportCase{"ZeroDivideOnTheMainThread", Death::ZeroDivide, false, SIGFPE,
                                                      "SIGFPE", "1 (FPE_INTDIV)", "0x[0-9a-f]{16}"},
                                           ReportCase{"AbortOnTheMainThread", Death::Abort, false, SIGABRT, "SIGABRT",
                                                      "-6 (SI_TKILL)", nullptr},
                                           ReportCase{"AbortOnANamedThread", Death::Abort, true, SIGABRT, "SIGABRT",
                                                      "-6 (SI_TKILL)", nullptr},
                                           ReportCase{"KillOfTheProcess", Death::Kill, false, SIGSEGV, "SIGSEGV",
                                                      "0 (SI_USER)", nullptr}),
                         [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

TEST(CrashReportLoggingTest, ACrashInsideLoggingStillWritesTheReportAndItsWholeLines)
{
    // The signal lands on a thread that is logging: it may hold the logging library's locks and
    // be half-way through a kept line. The report must neither wait for them nor show a torn line.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::unique_ptr<KastorinTest::TemporaryFolder> ownFolder;
    const std::string folder = CrashFolder(ownFolder);
    EXPECT_EXIT(
        {
            if (!CrashReport::Install(folder) || InitLoggingIn(folder + "/log").empty())
                std::_Exit(3);
            ::alarm(60); // a report that waits for ever ends as SIGALRM
            std::atomic<int> logged{0};
            const auto logForEver = [&logged](char who) {
                for (int i = 0;; ++i)
                {
                    OFLOG_INFO(ShellLogger(), "busy " << who << " " << i << " " << std::string(i % 200, who));
                    ++logged;
                }
            };
            std::thread first(logForEver, 'a');
            std::thread second(logForEver, 'b');
            while (logged < 500)
                std::this_thread::yield();
            ::pthread_kill(first.native_handle(), SIGSEGV);
            ::pause();
            std::_Exit(4);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const std::string report = ReadOneReport(folder);
    EXPECT_EQ(HeadFields(report)["Code"], "-6 (SI_TKILL)");
    const std::vector<std::string> lines = LogLines(report);
    EXPECT_GE(lines.size(), 45u) << "at most the lines being written are left out";
    EXPECT_LE(lines.size(), 50u);
    std::map<char, int> last = {{'a', -1}, {'b', -1}};
    const std::regex busy(R"(.* busy ([ab]) (\d+) ([ab]*)$)");
    for (const std::string& line : lines)
    {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, busy)) << line;
        const char who = match[1].str()[0];
        const int number = std::stoi(match[2].str());
        EXPECT_EQ(match[3].str(), std::string(number % 200, who)) << "torn: " << line;
        EXPECT_GT(number, last[who]) << line;
        last[who] = number;
    }
}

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
#if defined(__SANITIZE_THREAD__)
    if (GetParam().inParallelLoop)
        GTEST_SKIP() << "under ThreadSanitizer an overflow on an OpenMP worker ends the process without a report; "
                        "the other builds check it";
#endif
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

namespace
{
// Prepares itself as every thread of the viewer is prepared, then counts the threads that carry
// its workers' name.
class PreparedThread : public VornDicomCommon::Thread
{
public:
    ~PreparedThread() override { Join(); }
    int namedWorkers = 0;

protected:
    void Run() override
    {
        CrashReport::PrepareThread();
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            if (std::getline(comm, name) && name == "a-long-name.omp")
                ++namedWorkers;
        }
    }
};
} // namespace

TEST(CrashReportTest, OpenMPWorkersAreNamedAfterTheThreadWhoseLoopsTheyRun)
{
    PreparedThread thread;
    thread.Start("a-long-name-cut");
    thread.Join();
    // The forking thread is one of its team of the pixel loops' size; its name is cut so that
    // ".omp" fits.
    EXPECT_EQ(thread.namedWorkers, QevDatapackage::PixelThreadCount() - 1);
}
