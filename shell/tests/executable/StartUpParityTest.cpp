// The benchmarks time the process users start: a benchmark's child is started by the same function
// as the viewer's main, and says so in its log. Were it set up otherwise (another OpenMP wait
// policy, other malloc heaps, another priority), its figures would be another program's.

#include "dcmtk/config/osconfig.h"

#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/TemporaryFolder.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>

namespace
{
namespace fs = std::filesystem;

// The settings the process's start-up made, as its log's start says them; empty without that line.
std::string SettingsInLog(const std::string& log)
{
    const std::string mark = "InitInstance: process: ";
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        if (const std::size_t at = line.find(mark); at != std::string::npos)
            return line.substr(at + mark.size());
    return std::string();
}

struct Outcome
{
    bool finished = false;
    int exitCode = -1;
    std::string err;
};

// `program` with `arguments`, offscreen, with no OpenMP wait policy of the caller's, under
// RLIMIT_AS `addressSpace` (0: as the test runs).
Outcome Start(const std::string& program, const QStringList& arguments, rlim_t addressSpace = 0)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("OMP_WAIT_POLICY");
    environment.insert("LSAN_OPTIONS", "suppressions=" KASTORIN_LSAN_SUPPRESSIONS ":print_suppressions=0");
    QProcess process;
    process.setProcessEnvironment(environment);
    if (addressSpace != 0)
        process.setChildProcessModifier([addressSpace] {
            const rlimit limit{addressSpace, addressSpace};
            ::setrlimit(RLIMIT_AS, &limit);
        });
    process.start(QString::fromStdString(program), arguments);
    Outcome run;
    run.finished = process.waitForFinished(120'000);
    if (!run.finished)
    {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitCode();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

class StartUpParity : public ::testing::Test
{
protected:
    void SetUp() override
    {
#if !defined(KASTORIN_BENCH_OPEN_FOLDER)
        GTEST_SKIP() << "the benchmarks are not built here (KASTORIN_BENCH)";
#endif
        KastorinTest::DicomTestWriter writer;
        writer.SetImage(16, 16).FillRamp(3);
        ASSERT_TRUE(writer.WriteFile(folder.File("input/IM1.dcm")));
        std::error_code error;
        fs::create_hard_link(KASTORIN_EXECUTABLE, viewer, error);
        if (error)
            fs::copy_file(KASTORIN_EXECUTABLE, viewer);
    }

    // The settings the viewer's log and the benchmark child's log name, each started as it is.
    void Compare(rlim_t addressSpace, std::string& ofViewer, std::string& ofChild)
    {
        const QString input = QString::fromStdString(folder.Path() + "input");
        const Outcome main = Start(viewer, {"--close-when-ready", input}, addressSpace);
        ASSERT_TRUE(main.finished);
        EXPECT_EQ(main.exitCode, 0) << main.err;
#if defined(KASTORIN_BENCH_OPEN_FOLDER)
        const Outcome child = Start(KASTORIN_BENCH_OPEN_FOLDER,
                                {"--child-shape", input, "1", QString::fromStdString(folder.Path() + "child"), "0",
                                 "offscreen"},
                                addressSpace);
        ASSERT_TRUE(child.finished);
        EXPECT_EQ(child.exitCode, 0) << child.err;
#endif
        ofViewer = SettingsInLog(folder.File("bin/KASTORIN.log"));
        ofChild = SettingsInLog(folder.File("child/KASTORIN.log"));
    }

    KastorinTest::TemporaryFolder folder;
    const std::string viewer = folder.File("bin/kastorin");
};

TEST_F(StartUpParity, ABenchmarksChildStartsAsTheViewerDoes)
{
    std::string ofViewer, ofChild;
    Compare(0, ofViewer, ofChild);
    ASSERT_FALSE(ofViewer.empty()) << "the viewer's log does not say how its process started";
    EXPECT_EQ(ofChild, ofViewer);
    EXPECT_NE(ofViewer.find("OpenMP waits PASSIVE"), std::string::npos) << ofViewer;
    EXPECT_NE(ofViewer.find("numbers with '.'"), std::string::npos) << ofViewer;
}

// Under a limit of address space both bound the malloc heaps, which the limit counts; without one
// neither does.
TEST_F(StartUpParity, UnderALimitOfAddressSpaceBothBoundTheirMallocHeaps)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitized process reserves terabytes of address space";
#endif
    std::string ofViewer, ofChild;
    Compare(rlim_t(3) << 30, ofViewer, ofChild);
    ASSERT_FALSE(ofViewer.empty());
    EXPECT_EQ(ofChild, ofViewer);
    EXPECT_NE(ofViewer.find("malloc heaps 4 beside the main one"), std::string::npos) << ofViewer;
    EXPECT_NE(ofViewer.find("address space limit 3072 MB"), std::string::npos) << ofViewer;
}
} // namespace
