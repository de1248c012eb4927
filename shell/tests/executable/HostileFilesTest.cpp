// The built viewer (this build's executable, sanitizers and all) started as a user starts it, on
// files a hostile or careless sender could hand over. It must reach "Ready", open nothing outside
// what it was given, end with status 0 when its window is closed, and report nothing on stderr
// from AddressSanitizer, LeakSanitizer or UndefinedBehaviorSanitizer.
//
// Every open outside the given folder is caught with inotify on the folders around it (OpenWatch):
// a trace through ptrace would see them too, but LeakSanitizer cannot run in a traced process.

#include "dcmtk/config/osconfig.h"

#include "dicomdata/memory/DecodedPixelSize.h"
#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/HostileStructures.h"
#include "dicomdata/testsupport/LongInflatingFile.h"
#include "dicomdata/testsupport/OpenWatch.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "foundation/ProcessMemory.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using KastorinTest::DicomTestWriter;
using KastorinTest::OpenWatch;
using KastorinTest::TemporaryFolder;

const char* const kGoodSeries = "1.2.826.0.1.3680043.10.99.8.1";
const char* const kDecoySeries = "1.2.826.0.1.3680043.10.99.8.2";
// Far past a hang: a run takes a few seconds under the sanitizers.
constexpr int kRunLimitMs = 100'000;

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

DicomTestWriter Image(const char* patient, const char* series)
{
    DicomTestWriter writer;
    writer.Set(DCM_PatientName, patient).Set(DCM_PatientID, patient).Set(DCM_SeriesInstanceUID, series);
    writer.SetImage(16, 16).FillRamp(97);
    return writer;
}

struct ViewerRun
{
    bool finished = false;
    int exitCode = -1;
    bool crashed = false;
    std::string out;
    std::string err;
    qint64 ms = 0;
};

// The viewer on `input`, in the working folder `workingFolder`, closed by its own test switch
// (once it is ready, unless another is given); killed after `limitMs`. `inChild` runs in the
// child before the viewer is started there.
ViewerRun StartViewer(const std::string& input, const std::string& workingFolder,
                      const QString& closeSwitch = "--close-when-ready",
                      const QString& executable = KASTORIN_EXECUTABLE, int limitMs = kRunLimitMs,
                      const std::function<void()>& inChild = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // A report ends the process with status 1 instead of a crash report of our own.
    environment.insert("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0");
    environment.insert("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1");
    environment.insert("LSAN_OPTIONS", "suppressions=" KASTORIN_LSAN_SUPPRESSIONS ":print_suppressions=0");
    QProcess viewer;
    viewer.setProcessEnvironment(environment);
    if (inChild)
        viewer.setChildProcessModifier(inChild);
    viewer.setWorkingDirectory(QString::fromStdString(workingFolder));
    QElapsedTimer clock;
    clock.start();
    viewer.start(executable, {closeSwitch, QString::fromStdString(input)});
    ViewerRun run;
    run.finished = viewer.waitForFinished(limitMs);
    if (!run.finished)
    {
        viewer.kill();
        viewer.waitForFinished();
    }
    run.ms = clock.elapsed();
    run.crashed = viewer.exitStatus() != QProcess::NormalExit;
    run.exitCode = viewer.exitCode();
    run.out = viewer.readAllStandardOutput().toStdString();
    run.err = viewer.readAllStandardError().toStdString();
    return run;
}

class ViewerExecutable : public ::testing::Test
{
protected:
    // root/decoy.dcm, another patient just outside the input folders; root/cwd/IMG/IM1, another
    // in the working folder at the path that a record of each DICOMDIR names.
    void SetUp() override
    {
        ASSERT_FALSE(root.empty());
        ASSERT_TRUE(Image("DECOY^OUTSIDE", kDecoySeries).WriteFile(root + "/decoy.dcm"));
        ASSERT_TRUE(Image("DECOY^WORKING", kDecoySeries).WriteFile(folder.File("cwd/IMG/IM1")));
    }

    // Records that try to leave the DICOMDIR's folder for the decoys; and one good file.
    std::vector<std::pair<std::string, std::string>> Records(const std::string& goodId,
                                                             std::vector<std::string> more = {}) const
    {
        std::string absolute;
        for (const auto& component : fs::path(root))
            if (component != "/")
                absolute += "\\" + component.string();
        more.insert(more.end(),
                    {"..\\decoy.dcm", "SUB\\..\\..\\decoy.dcm", absolute + "\\decoy.dcm", "IMG\\IM1", goodId});
        std::vector<std::pair<std::string, std::string>> records;
        for (const std::string& id : more)
            records.emplace_back("IMAGE", id);
        return records;
    }

    // Runs the viewer on `input`, below root/`inputFolder`, and checks what every run must hold, its
    // status line beginning with `status`.
    ViewerRun Check(const std::string& inputFolder, const std::string& input,
                    const std::string& status = "status: Ready\n")
    {
        OpenWatch watch;
        for (const char* outside : {"", "/cwd", "/cwd/IMG"})
            EXPECT_TRUE(watch.Watch(root + outside)) << root << outside;
        const ViewerRun run = StartViewer(input, root + "/cwd");
        std::printf("the viewer took %.1f s; it wrote:\n%s", double(run.ms) / 1000, run.out.c_str());
        EXPECT_TRUE(run.finished) << "no end within " << kRunLimitMs / 1000 << " s\nstdout:\n"
                                  << run.out << "\nstderr:\n"
                                  << run.err;
        EXPECT_FALSE(run.crashed) << run.err;
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
        EXPECT_NE(run.out.find(status), std::string::npos) << run.out << run.err;
        EXPECT_NE(run.out.find(std::string("series ") + kGoodSeries + " 1\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find(kDecoySeries), std::string::npos) << run.out;
        // The input folder itself is listed from root's watch; anything else there is outside.
        for (const std::string& opened : watch.Opened())
            EXPECT_EQ(opened, root + "/" + inputFolder) << "opened outside its input";
        return run;
    }

    // The executable in a folder of its own, beside which it writes its log: this run's alone.
    std::string OwnExecutable() const
    {
        const std::string executable = folder.File("bin/kastorin");
        std::error_code error;
        fs::create_hard_link(KASTORIN_EXECUTABLE, executable, error);
        if (error)
            fs::copy_file(KASTORIN_EXECUTABLE, executable);
        return executable;
    }

    std::vector<std::string> LogLines() const
    {
        std::ifstream log(folder.File("bin/KASTORIN.log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);)
            lines.push_back(line);
        return lines;
    }

    TemporaryFolder folder;
    const std::string root = folder.Path().empty() ? "" : fs::path(folder.Path()).parent_path().string();
};

TEST_F(ViewerExecutable, ReachesReadyOnAFolderOfHostileFilesAndExitsCleanly)
{
    // What the fuzzer found, and the odd files of other toolkits' tests.
    for (const char* kind : {"fuzz", "odd"})
        for (const auto& file : fs::directory_iterator(std::string(KASTORIN_TESTDATA "/") + kind))
            fs::copy_file(file.path(),
                          folder.File("media/" + std::string(kind) + "_" + file.path().filename().string()));
    // Sequences nested far deeper than the toolkit's recursive reader has stack for.
    DicomTestWriter deep;
    deep.Dataset().insertEmptyElement(DCM_RequestAttributesSequence);
    const std::vector<unsigned char> nested =
        KastorinTest::WithNestedSequences(deep, DCM_RequestAttributesSequence, 100000);
    ASSERT_FALSE(nested.empty());
    WriteBytes(folder.File("media/deep_nesting.dcm"), nested);
    // A few kilobytes deflated that declare a million frames.
    DicomTestWriter frames;
    frames.SetImage(1, 1, 8, false, 1, 1000000).FillRamp();
    ASSERT_TRUE(frames.WriteFile(folder.File("media/million_frames.dcm"), EXS_DeflatedLittleEndianExplicit));
    // A run of elements of a lower group after one of a higher group: the toolkit would step back
    // over the whole higher run to insert each (seconds, and a log line each).
    WriteBytes(folder.File("media/element_runs_out_of_order.dcm"),
               KastorinTest::HostileStructureFile(KastorinTest::HostileStructure::ElementRunsOutOfOrder, 40000));
    std::ofstream(folder.File("media/empty.dcm")).close();
    // One JPEG-LS frame of 4096 x 4096 x 16 bits repeated past 2^32 decoded bytes and past what this
    // machine holds for one file: the toolkit's 32-bit length would wrap.
    DicomTestWriter frame;
    frame.SetImage(4096, 4096).SetPixels16(std::vector<std::uint16_t>(4096 * 4096, 1000));
    const auto fragment = frame.EncodeFragments(EXS_JPEGLSLossless);
    ASSERT_EQ(fragment.size(), 1u);
    const std::uint64_t past = std::max(QevDatapackage::kMostValueBytes, QevDatapackage::MostDecodedPixelBytes());
    const std::size_t repeats = std::size_t(past / (std::uint64_t(4096) * 4096 * 2) + 1);
    DicomTestWriter huge = Image("HUGE^DECODED", "1.2.826.0.1.3680043.10.99.8.4");
    huge.SetImage(4096, 4096, 16, false, 1, int(repeats))
        .SetFragments(EXS_JPEGLSLossless, std::vector<std::vector<std::uint8_t>>(repeats, fragment[0]));
    ASSERT_TRUE(huge.WriteFile(folder.File("media/decodes_past_32_bits.dcm"), EXS_JPEGLSLossless));
    // Cut inside its pixel data.
    const std::vector<unsigned char> whole = Image("TRUNCATED^FILE", "1.2.826.0.1.3680043.10.99.8.3").WriteMemory();
    WriteBytes(folder.File("media/truncated.dcm"), std::vector<unsigned char>(whole.begin(), whole.end() - 200));
    // Opening a pipe would wait for a writer for good.
    ASSERT_EQ(::mkfifo(folder.File("media/pipe.dcm").c_str(), 0600), 0) << errno;
    ASSERT_TRUE(Image("GOOD^PATIENT", kGoodSeries).WriteFile(folder.File("media/good.dcm")));
    ASSERT_TRUE(KastorinTest::WriteDicomDir(folder.File("media/DICOMDIR"), Records("GOOD.DCM", {"pipe.dcm"})));

    // The file that decodes past what one file may take is the one refused for want of memory.
    Check("media", root + "/media", "status: Ready. Not Enough Memory: a file needs ");
}

// Opened as a file, so that only its records lead anywhere: a folder's own scan follows links.
TEST_F(ViewerExecutable, OpensNothingOutsideTheFolderOfADicomDirThatTriesToEscape)
{
    const std::string media = root + "/dicomdir";
    ASSERT_TRUE(Image("GOOD^PATIENT", kGoodSeries).WriteFile(media + "/IM0"));
    fs::create_symlink("../decoy.dcm", media + "/OUT");
    fs::create_directory_symlink("..", media + "/UP");
    ASSERT_TRUE(KastorinTest::WriteDicomDir(
        media + "/DICOMDIR", Records("IM0", {"OUT", "UP\\decoy.dcm", "up\\DECOY.DCM", "UP\\cwd\\IMG\\IM1"})));

    Check("dicomdir", media + "/DICOMDIR");
}

// Closed while a worker is deep in a file that takes seconds to read (inflating nearly 2 GiB for
// the structure walk before the toolkit's parse), the viewer does not wait for it: it ends with
// status 0 soon after the close, its log's last line written.
TEST_F(ViewerExecutable, EndsSoonAfterItsWindowClosesWhileAWorkerIsBusyForMinutes)
{
    const std::string executable = OwnExecutable();
    ASSERT_TRUE(
        KastorinTest::WriteLongInflatingFile(Image("HUGE^FILE", kGoodSeries), folder.File("huge/huge.dcm"), 16));

    // Far past the start under the sanitizers and the second the exit may take; far short of the
    // worker's minutes.
    constexpr int kLimitMs = 30'000;
    const ViewerRun run = StartViewer(root + "/huge", root + "/cwd", "--close-while-scanning",
                                      QString::fromStdString(executable), kLimitMs);
    std::printf("the viewer took %.1f s\n", double(run.ms) / 1000);
    ASSERT_TRUE(run.finished) << "no end within " << kLimitMs / 1000 << " s\nstdout:\n" << run.out;
    EXPECT_NE(run.out.find("closed while scanning\n"), std::string::npos) << run.out;
    EXPECT_FALSE(run.crashed) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
    const std::vector<std::string> log = LogLines();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find(" ExitInstance End"), std::string::npos) << log.back();
}

// A scan over before half a second (one small file) closes the viewer as it ends: nothing else
// would, and the viewer was left open until the run's limit killed it.
TEST_F(ViewerExecutable, ClosedWhileScanningItClosesAsAQuickScanEnds)
{
    ASSERT_TRUE(Image("QUICK^SCAN", kGoodSeries).WriteFile(folder.File("quick/IM0")));
    const ViewerRun run = StartViewer(folder.File("quick"), root + "/cwd", "--close-while-scanning");
    ASSERT_TRUE(run.finished) << "no end within " << kRunLimitMs / 1000 << " s\nstdout:\n" << run.out;
    EXPECT_NE(run.out.find("closed once the scan had ended\n"), std::string::npos) << run.out;
    EXPECT_FALSE(run.crashed) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
}

// Without its data dictionary the toolkit reads no file: the viewer says why, on standard error and
// in the log, and does not start.
TEST_F(ViewerExecutable, DoesNotStartWithoutTheToolkitsDataDictionaryAndSaysWhy)
{
    const std::string missing = root + "/no-such-folder/dicom.dic";
    // The child's environment is this process's (its own dictionary is made already).
    ::setenv("DCMDICTPATH", missing.c_str(), 1);
    const ViewerRun run =
        StartViewer(root + "/cwd", root + "/cwd", "--close-when-ready", QString::fromStdString(OwnExecutable()));
    ::unsetenv("DCMDICTPATH");
    ASSERT_TRUE(run.finished) << "no end within " << kRunLimitMs / 1000 << " s\nstdout:\n" << run.out;
    EXPECT_FALSE(run.crashed) << run.err;
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the toolkit's data dictionary could not be loaded: none of its files can be read "
                           "(DCMDICTPATH names its files)\nKASTORIN: cannot read " +
                           missing + "\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "") << "nothing was opened";
    const std::vector<std::string> log = LogLines();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [&](const std::string& line) {
                                return line.find(" ERROR ") != std::string::npos &&
                                       line.find("cannot read " + missing) != std::string::npos;
                            }),
              1)
        << ::testing::PrintToString(log);
}

// A path that does not exist: the start page, which nobody answers here, is closed as its "Start"
// button would; the log says that the path does not exist, the status bar keeps start-up's line,
// and the viewer ends with a status that says it failed.
TEST_F(ViewerExecutable, SaysThatAPathDoesNotExistAndEndsWithAFailure)
{
    const std::string missing = root + "/no/such/path";
    const ViewerRun run =
        StartViewer(missing, root + "/cwd", "--close-when-ready", QString::fromStdString(OwnExecutable()));
    ASSERT_TRUE(run.finished) << "no end within " << kRunLimitMs / 1000 << " s\nstdout:\n" << run.out;
    EXPECT_FALSE(run.crashed) << run.err;
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "status: KASTORIN is not a medical product\n");
    const std::vector<std::string> log = LogLines();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [&](const std::string& line) {
                                return line.find(" WARN ") != std::string::npos &&
                                       line.find(missing + " does not exist") != std::string::npos;
                            }),
              1)
        << ::testing::PrintToString(log);
}

// A memory cgroup of its own, below this process's own, for a child to join before it starts the
// viewer: v1 (memory.limit_in_bytes) or v2 (memory.max), where this process may make one (root,
// a controller mounted writable). Removed with the object, once the child is gone.
class MemoryCgroup
{
public:
    explicit MemoryCgroup(std::uint64_t limit)
    {
        std::ifstream mountinfo("/proc/self/mountinfo");
        std::string v1, v2;
        for (std::string line; std::getline(mountinfo, line);)
        {
            // id parent major:minor root mountpoint options - type source superoptions
            std::istringstream fields(line);
            std::string id, parent, device, mountRoot, point, word;
            fields >> id >> parent >> device >> mountRoot >> point;
            while (fields >> word && word != "-")
            {
            }
            std::string type, source, superOptions;
            fields >> type >> source >> superOptions;
            if (mountRoot != "/")
                continue;
            if (type == "cgroup" && ("," + superOptions + ",").find(",memory,") != std::string::npos)
                v1 = point;
            else if (type == "cgroup2")
                v2 = point;
        }
        std::ifstream cgroup("/proc/self/cgroup");
        for (std::string line; std::getline(cgroup, line);)
        {
            const std::size_t colon = line.find(':');
            const std::size_t second = line.find(':', colon + 1);
            if (colon == std::string::npos || second == std::string::npos)
                continue;
            const std::string controllers = "," + line.substr(colon + 1, second - colon - 1) + ",";
            const std::string own = line.substr(second + 1);
            if (!v1.empty() && controllers.find(",memory,") != std::string::npos &&
                Make(v1 + own, "memory.limit_in_bytes", limit))
                return;
            if (!v2.empty() && controllers == ",," && Make(v2 + own, "memory.max", limit))
                return;
        }
    }
    ~MemoryCgroup()
    {
        if (!m_folder.empty())
            ::rmdir(m_folder.c_str());
    }
    MemoryCgroup(const MemoryCgroup&) = delete;
    MemoryCgroup& operator=(const MemoryCgroup&) = delete;

    const std::string& Folder() const { return m_folder; }

    // Moves the calling process into the group; for a forked child: no allocation.
    void Join() const
    {
        const int file = ::open(m_procs.c_str(), O_WRONLY);
        if (file < 0)
            ::_exit(121);
        char digits[24];
        const int length = std::snprintf(digits, sizeof digits, "%d", int(::getpid()));
        const bool joined = ::write(file, digits, std::size_t(length)) == length;
        ::close(file);
        if (!joined)
            ::_exit(122);
    }

private:
    bool Make(const std::string& parent, const char* limitFile, std::uint64_t limit)
    {
        const std::string folder = parent + "/kastorin-test-" + std::to_string(::getpid());
        if (::mkdir(folder.c_str(), 0755) != 0)
            return false;
        std::ofstream(folder + "/" + limitFile) << limit;
        std::ifstream written(folder + "/" + limitFile);
        std::uint64_t read = 0;
        if (!(written >> read) || read != limit)
        {
            ::rmdir(folder.c_str());
            return false;
        }
        m_folder = folder;
        m_procs = folder + "/cgroup.procs";
        return true;
    }

    std::string m_folder;
    std::string m_procs;
};

// Three small files of one series that each decode to 1 GiB, in a process that may use 3 GiB: each
// would pass what one file may take, so each is refused before a decoder runs, with its line in
// the log. The viewer reaches "Ready" and ends with status 0, where it used to be left to fail its
// allocations (or, in a memory cgroup, to be killed by the kernel with no line at all).
class ViewerLimitedTo3GiB : public ViewerExecutable
{
protected:
    static constexpr std::uint64_t kGiB = std::uint64_t(1) << 30;

    // `inChild` sets the limit; `checkMostFile` checks what the viewer says one file may take.
    void RefusesWhatWouldPass(const std::function<void()>& inChild,
                              const std::function<void(std::uint64_t)>& checkMostFile)
    {
        constexpr int kFrames = 32; // of 4096 x 4096 x 16 bits: 1 GiB
        DicomTestWriter frame;
        frame.SetImage(4096, 4096).SetPixels16(std::vector<std::uint16_t>(4096 * 4096, 1000));
        const auto fragment = frame.EncodeFragments(EXS_JPEGLSLossless);
        ASSERT_EQ(fragment.size(), 1u);
        const char* const series = "1.2.826.0.1.3680043.10.99.8.5";
        for (int file = 1; file <= 3; ++file)
        {
            DicomTestWriter huge = Image("GIB^DECODED", series);
            huge.Set(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.10.99.8.6")
                .Set(DCM_InstanceNumber, std::to_string(file));
            huge.SetImage(4096, 4096, 16, false, 1, kFrames)
                .SetFragments(EXS_JPEGLSLossless, std::vector<std::vector<std::uint8_t>>(kFrames, fragment[0]));
            ASSERT_TRUE(huge.WriteFile(folder.File("gib/IM" + std::to_string(file)), EXS_JPEGLSLossless));
        }

        ASSERT_TRUE(Image("GOOD^PATIENT", kGoodSeries).WriteFile(folder.File("gib/good.dcm")));

        const ViewerRun run = StartViewer(root + "/gib", root + "/cwd", "--close-when-ready",
                                          QString::fromStdString(OwnExecutable()), kRunLimitMs, inChild);
        std::printf("the viewer took %.1f s; it wrote:\n%s", double(run.ms) / 1000, run.out.c_str());
        ASSERT_TRUE(run.finished) << "no end within " << kRunLimitMs / 1000 << " s\nstdout:\n" << run.out;
        EXPECT_FALSE(run.crashed) << run.err;
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // The status line says why the three have no pixels, and what they need.
        EXPECT_NE(run.out.find("status: Ready. Not Enough Memory: 3 files need up to 1074 MB, a file may take "),
                  std::string::npos)
            << run.out << run.err;
        EXPECT_NE(run.out.find(std::string("series ") + series + " 3\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(std::string("series ") + kGoodSeries + " 1\n"), std::string::npos) << run.out;
        // Each file refused, in a line of its own or counted in a line of its cause ("N files: frames
        // kept as one image without pixels; files: ...", the first of them logged whole before); what
        // one file may take is a quarter of what the limit leaves.
        const std::string reason = ": Decoded pixel data of " + std::to_string(kFrames * 4096 * 4096 * 2) +
                                   " bytes cannot be held: one file may take ";
        const std::vector<std::string> log = LogLines();
        int refused = 0;
        for (const std::string& line : log)
        {
            EXPECT_EQ(line.find("failed"), std::string::npos) << line;
            EXPECT_EQ(line.find("No memory"), std::string::npos) << line;
            EXPECT_EQ(line.find("good.dcm"), std::string::npos) << line;
            if (const std::size_t at = line.find(reason); at != std::string::npos)
            {
                std::printf("%s\n", line.substr(at + 2).c_str());
                ++refused;
                checkMostFile(std::stoull(line.substr(at + reason.size())));
                EXPECT_NE(line.find(" bytes of the memory this process may use"), std::string::npos) << line;
            }
            else if (const std::size_t counted = line.find(" files: frames kept as one image without pixels; files: ");
                     counted != std::string::npos)
                refused += std::stoi(line.substr(line.rfind(' ', counted - 1) + 1)) - 1;
        }
        EXPECT_EQ(refused, 3) << ::testing::PrintToString(log);
    }
};

TEST_F(ViewerLimitedTo3GiB, ByItsAddressSpaceRefusesTheFilesThatWouldPassIt)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitized viewer reserves terabytes of address space, which RLIMIT_AS and RLIMIT_DATA count: "
                    "the plain build runs this test (build/plain in scripts/test.sh)";
#endif
    const auto limit = [] {
        const struct rlimit most = {3 * kGiB, 3 * kGiB};
        ::setrlimit(RLIMIT_AS, &most);
    };
    // A quarter of what the limit leaves beyond the address space already mapped.
    RefusesWhatWouldPass(limit, [](std::uint64_t mostFile) { EXPECT_LT(mostFile, 3 * kGiB / 4); });
}

// The kernel ends a process that passes its cgroup's limit with no word: the viewer reads the limit
// and refuses first.
TEST_F(ViewerLimitedTo3GiB, ByItsMemoryCgroupRefusesTheFilesThatWouldPassIt)
{
    const MemoryCgroup group(3 * kGiB);
    if (group.Folder().empty())
        GTEST_SKIP() << "no memory cgroup can be made here (it needs root and a memory controller mounted writable)";
    std::printf("in %s\n", group.Folder().c_str());
    // The group's limit, or a lower one of the machine's or of the groups above it.
    VornDicomCommon::MemoryLimits limits = VornDicomCommon::ReadMemoryLimits();
    limits.cgroup = limits.cgroup ? std::min(limits.cgroup, 3 * kGiB) : 3 * kGiB;
    const bool rlimits = limits.addressSpace || limits.data;
    const std::uint64_t expected =
        VornDicomCommon::ProcessMemoryBytes(limits) / QevDatapackage::PixelBudget::kFileShare;
    const auto check = [&](std::uint64_t mostFile) {
        if (rlimits)
            EXPECT_LE(mostFile, expected);
        else
            EXPECT_EQ(mostFile, expected);
    };
    RefusesWhatWouldPass([&group] { group.Join(); }, check);
}

} // namespace
