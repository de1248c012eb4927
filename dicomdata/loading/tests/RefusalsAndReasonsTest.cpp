#include "dcmtk/config/osconfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "LoaderTestSupport.h"
#include "dcmjp2k/testsupport/LogCapture.h"
#include "dicomdata/loading/QevDicomLoader.h"
#include "dicomdata/loading/dicom_loading_command.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/TestImages.h"

using namespace LoaderTest;
using KastorinTest::DicomTestWriter;
using QevDatapackage::LoadingDicomCommand;
using QevDatapackage::PreLoadingCommand;
using QevDatapackage::QevDicomImage;
using QevDatapackage::QevDicomLoader;
using QevDatapackage::QevDicomPreINFO;
using QevDatapackage::ScanningFilesCommand;
namespace fs = std::filesystem;

namespace
{

const std::string kSeries = "1.2.3.77";

// The lines that say something of `path`: they start with it. (The scan names the first file of
// each folder on a line of its own.)
std::vector<std::string> LinesOf(const KastorinTest::LogCapture& log, const std::string& path)
{
    std::vector<std::string> lines;
    for (const std::string& message : log.Messages())
        if (message.rfind(path, 0) == 0 && message != path)
            lines.push_back(message);
    return lines;
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A small image whose file `edit` may change before it is written.
std::vector<unsigned char> ImageBytes(const std::function<void(std::vector<unsigned char>&)>& edit = {})
{
    DicomTestWriter writer;
    writer.SetImage(4, 4).FillRamp().Set(DCM_SeriesInstanceUID, kSeries);
    const Uint8 marker[4] = {0xCA, 0xFE, 0xBA, 0xBE};
    writer.Dataset().putAndInsertUint8Array(DcmTag(0x0009, 0x1010, EVR_OB), marker, 4);
    std::vector<unsigned char> bytes = writer.WriteMemory();
    if (edit)
        edit(bytes);
    return bytes;
}

// The private element before the series identifiers declares 800 MB.
void DeclareTooMuch(std::vector<unsigned char>& bytes)
{
    const unsigned char value[4] = {0xCA, 0xFE, 0xBA, 0xBE};
    const auto at = std::search(bytes.begin(), bytes.end(), value, value + 4);
    const std::uint32_t declared = 800u * 1000u * 1000u;
    std::memcpy(&*(at - 4), &declared, 4);
}

// Modality repeated past the Pixel Data by the thousand: the header reads, the whole file not.
void RepeatOutOfOrder(std::vector<unsigned char>& bytes)
{
    const unsigned char modality[10] = {0x08, 0x00, 0x60, 0x00, 'C', 'S', 0x02, 0x00, 'O', 'T'};
    for (int i = 0; i < 10001; ++i)
        bytes.insert(bytes.end(), modality, modality + sizeof(modality));
}

void MakeSocket(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << path;
    ::close(fd);
}

// Files are read on this thread as an ordinary user reads them: root reads any file whatever its
// permissions. The file-system identity is the calling thread's own.
class ReadingAsOrdinaryUser
{
public:
    ReadingAsOrdinaryUser() : m_previous(::geteuid() == 0 ? ::setfsuid(65534) : -1) {}
    ~ReadingAsOrdinaryUser()
    {
        if (m_previous >= 0)
            ::setfsuid(static_cast<uid_t>(m_previous));
    }

private:
    int m_previous;
};

// Lets a reader that opened a FIFO (and waits for a writer there) go on, and records that one did:
// without it such a test would hang. A writer opening without waiting succeeds only while a reader
// has the FIFO open, so a slow test is never taken for a blocked one. Does nothing for other files.
class FifoWatchdog
{
public:
    explicit FifoWatchdog(const std::string& path)
    {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode))
            return;
        m_thread = std::thread([this, path] {
            std::unique_lock<std::mutex> lock(m_mutex);
            while (!m_done.wait_for(lock, std::chrono::seconds(2), [this] { return m_finished; }))
            {
                const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                {
                    m_blocked = true;
                    ::close(fd);
                }
            }
        });
    }
    ~FifoWatchdog() { Stop(); }
    // True when a reader had the FIFO open.
    bool Stop()
    {
        if (m_thread.joinable())
        {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_finished = true;
            }
            m_done.notify_one();
            m_thread.join();
        }
        return m_blocked;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::atomic<bool> m_blocked{false};
    std::thread m_thread;
};

struct RefusedCase
{
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* reason; // the one line for the file: its path, then this
    bool warning;       // a WARN line; INFO otherwise
};

void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.name;
}

class RefusedFiles : public ::testing::TestWithParam<RefusedCase>
{
protected:
    void TearDown() override { loader->Stop(); }

    // What opening a folder runs on it, each command on this thread: the scan, the pre-loading
    // of the files pending behind the first image and the loading of the headers read there.
    // Returns the paths of every image reported.
    std::vector<std::string> Open(const std::string& folder)
    {
        struct Notifier : RecordingNotifier
        {
            std::vector<std::string> pending;
            std::vector<std::shared_ptr<QevDicomPreINFO>> headers;
            std::vector<std::string> images;

            bool NotifyScanningFolder(const std::shared_ptr<QevDicomImage>& image,
                                      const std::vector<std::string>& files) override
            {
                images.push_back(image->GetFilePath());
                pending.insert(pending.end(), files.begin(), files.end());
                return RecordingNotifier::NotifyScanningFolder(image, files);
            }
            bool NotifyPreLoadingInfos(const std::vector<std::shared_ptr<QevDicomPreINFO>>& preInfos,
                                       const std::uint64_t& count) override
            {
                headers.insert(headers.end(), preInfos.begin(), preInfos.end());
                return RecordingNotifier::NotifyPreLoadingInfos(preInfos, count);
            }
            bool NotifyLoadingImages(const std::vector<std::shared_ptr<QevDicomImage>>& loaded,
                                     const std::uint64_t& count) override
            {
                for (const auto& image : loaded)
                    images.push_back(image->GetFilePath());
                return RecordingNotifier::NotifyLoadingImages(loaded, count);
            }
        };
        auto notifier = std::make_shared<Notifier>();
        ScanningFilesCommand scan({folder}, notifier);
        scan.SetLoader(loader);
        EXPECT_TRUE(scan.Execute());
        PreLoadingCommand preLoad(kSeries, notifier->pending, notifier);
        preLoad.SetLoader(loader);
        preLoad.Execute();
        LoadingDicomCommand load(kSeries, notifier->headers, {}, notifier);
        load.SetLoader(loader);
        load.Execute();
        return notifier->images;
    }

    std::shared_ptr<QevDicomLoader> loader = QevDicomLoader::CreateInstance();
    ScratchFolder root;
};

} // namespace

// Whichever command meets a refused file (the scan when it comes before the folder's first image,
// the pre-loading or the loading when it comes after), the file gets exactly one log line saying
// why, at the level its case calls for, and gives no image.
TEST_P(RefusedFiles, GiveOneLineWithTheirReason)
{
    const RefusedCase& c = GetParam();
    for (const char* position : {"0-first", "b-after-the-first-image"})
    {
        SCOPED_TRACE(position);
        const std::string folder = root / position;
        WriteImage(folder + "/a.dcm", kSeries);
        const std::string path = folder + "/" + position + "-" + c.name;
        c.make(path);
        if (HasFatalFailure() || IsSkipped())
            return;

        KastorinTest::LogCapture log;
        std::vector<std::string> images;
        {
            FifoWatchdog watchdog(path);
            ReadingAsOrdinaryUser user;
            images = Open(folder);
            EXPECT_FALSE(watchdog.Stop()) << "a reader opened the FIFO and waited for a writer";
        }
        EXPECT_EQ(images, std::vector<std::string>{folder + "/a.dcm"});
        const std::vector<std::string> lines = LinesOf(log, path);
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(log.Messages());
        EXPECT_EQ(lines[0].substr(0, path.size() + std::strlen(c.reason)), path + c.reason);
        const std::vector<std::string> warnings = log.Warnings();
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), lines[0]), c.warning ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFiles,
    ::testing::Values(
        RefusedCase{"Text", [](const std::string& p) { WriteBytes(p, std::vector<unsigned char>(4000, 'a')); },
                    ": not a DICOM file (no \"DICM\" at byte 128)", false},
        RefusedCase{"Jpeg",
                    [](const std::string& p) {
                        std::vector<unsigned char> jpeg(3000, 0x55);
                        const unsigned char start[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
                        std::copy(start, start + sizeof(start), jpeg.begin());
                        WriteBytes(p, jpeg);
                    },
                    ": not a DICOM file (no \"DICM\" at byte 128)", false},
        RefusedCase{"Empty", [](const std::string& p) { WriteBytes(p, {}); }, ": empty file", false},
        RefusedCase{"Short", [](const std::string& p) { WriteBytes(p, std::vector<unsigned char>(100, 0)); },
                    ": not a DICOM file (100 bytes)", false},
        RefusedCase{"Fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
                    ": a FIFO, not a regular file", false},
        RefusedCase{"Socket", MakeSocket, ": a socket, not a regular file", false},
        RefusedCase{"Device", [](const std::string& p) { fs::create_symlink("/dev/null", p); },
                    ": a device, not a regular file", false},
        RefusedCase{"DanglingLink", [](const std::string& p) { fs::create_symlink(p + "-nowhere", p); },
                    ": a link to nothing", false},
        RefusedCase{"Unreadable",
                    [](const std::string& p) {
                        WriteBytes(p, ImageBytes());
                        fs::permissions(p, fs::perms::none);
                    },
                    ": cannot be opened (", true},
        RefusedCase{"TooLarge",
                    [](const std::string& p) {
                        WriteBytes(p, ImageBytes());
                        std::error_code error;
                        fs::resize_file(p, 0x80000000ULL, error); // sparse
                        if (error)
                            GTEST_SKIP() << "cannot make a sparse file here";
                    },
                    ": files of 2 GiB or more are not read", true},
        RefusedCase{"PresentationState", [](const std::string& p) { WritePresentationState(p, kSeries); },
                    " is PR Modality File", false},
        RefusedCase{"MetaHeaderCut",
                    [](const std::string& p) {
                        std::vector<unsigned char> bytes = ImageBytes();
                        bytes.resize(150);
                        WriteBytes(p, bytes);
                    },
                    ": meta header cannot be read", true},
        RefusedCase{"ValueBeyondTheEnd", [](const std::string& p) { WriteBytes(p, ImageBytes(DeclareTooMuch)); },
                    ": a value declares more bytes than the file holds", true},
        // Refused only by the full load, after its header was read.
        RefusedCase{"OutOfOrderPastTheHeader",
                    [](const std::string& p) { WriteBytes(p, ImageBytes(RepeatOutOfOrder)); },
                    ": more than 10000 elements out of tag order", true},
        RefusedCase{"DicomDirWithoutImages",
                    [](const std::string& p) {
                        ASSERT_TRUE(KastorinTest::WriteDicomDir(p, {{"PATIENT", ""}}));
                    },
                    ": DICOMDIR names no image file", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Neither the scan nor the readers open a FIFO: opening one for reading waits for a writer.
TEST(FifoInAFolder, NeverBlocksTheScanOrTheReaders)
{
    ScratchFolder root;
    WriteImage(root / "F/a.dcm", kSeries);
    const std::string fifo = root / "F/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    FifoWatchdog watchdog(fifo);

    auto loader = QevDicomLoader::CreateInstance();
    auto notifier = std::make_shared<RecordingNotifier>();
    KastorinTest::LogCapture log;
    for (const std::vector<std::string>& paths : {std::vector<std::string>{root / "F"}, std::vector<std::string>{fifo}})
    {
        ScanningFilesCommand scan(paths, notifier);
        scan.SetLoader(loader);
        EXPECT_TRUE(scan.Execute());
    }
    auto header = std::make_shared<QevDicomPreINFO>(fifo);
    std::shared_ptr<QevDicomImage> image;
    QevDatapackage::DicomFileGroups groups;
    EXPECT_FALSE(QevDatapackage::LoadFile(header, image, groups));
    std::shared_ptr<QevDicomPreINFO> preRead;
    EXPECT_FALSE(QevDatapackage::PreLoadFile(fifo, preRead, groups));
    loader->Stop();

    EXPECT_FALSE(watchdog.Stop()) << "a reader opened the FIFO and waited for a writer";
    EXPECT_EQ(notifier->Count("scanning"), 1u);
    // The folder's scan, the FIFO chosen on its own, the load and the pre-read: a line each.
    EXPECT_EQ(log.Matching(fifo + ": a FIFO, not a regular file").size(), 4u);
}

namespace
{

class PixellessImages : public ::testing::TestWithParam<KastorinTest::PixellessFile>
{
};

} // namespace

// Whatever leaves an image without pixels, the image keeps the file's attributes (so it goes into
// its series), says why, and reading the file logs that in one line, with or without a pre-read
// header; only a file that holds no Pixel Data at all is no warning.
TEST_P(PixellessImages, SayWhyInTheImageAndInOneLogLine)
{
    const KastorinTest::PixellessFile& file = GetParam();
    ScratchFolder root;
    const std::string path = root / file.name;
    WriteBytes(path, file.bytes());
    for (const bool preRead : {false, true})
    {
        SCOPED_TRACE(preRead ? "pre-read" : "from its path");
        KastorinTest::LogCapture log;
        auto header = std::make_shared<QevDicomPreINFO>(path);
        QevDatapackage::DicomFileGroups groups;
        if (preRead)
        {
            ASSERT_TRUE(QevDatapackage::PreLoadFile(path, header, groups));
        }
        std::shared_ptr<QevDicomImage> image;
        ASSERT_TRUE(QevDatapackage::LoadFile(header, image, groups));
        EXPECT_EQ(image->GetPixelData(), nullptr);
        EXPECT_EQ(image->GetPixelDataProblem(), file.reason);
        EXPECT_EQ(image->GetPatientID(), "PID1");
        EXPECT_FALSE(image->GetSeriesInstanceUID().empty());
        EXPECT_EQ(image->GetRows(), 4);
        const std::vector<std::string> lines = LinesOf(log, path);
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(log.Messages());
        EXPECT_EQ(lines[0].rfind(path + ": " + file.reason + "; ", 0), 0u) << lines[0];
        EXPECT_EQ(log.Warnings().size(), file.name == "NoPixelData" ? 0u : 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Causes, PixellessImages, ::testing::ValuesIn(KastorinTest::PixellessFiles()),
                         [](const auto& info) { return info.param.name; });

// A file cut anywhere inside its Pixel Data (in the element's header, in the value, among the
// fragments or in their delimiter) keeps its header: the scan reports it with its attributes, and
// it says "Pixel data truncated", unless its one frame is whole: a code stream that ends before the
// delimitation item the file ends in (no reason then, and the pixels).
TEST(CutInsidePixelData, KeepsItsHeaderAndSaysPixelDataTruncated)
{
    struct Cut
    {
        E_TransferSyntax xfer;
        std::size_t bytes; // cut from the end
        const char* reason;
    };
    // 16 x 16 pixels of 16 bits: a value of 512 bytes behind a 12-byte header.
    const Cut cuts[] = {
        {EXS_LittleEndianExplicit, 1, "Pixel data truncated: 511 of 512 bytes"},
        {EXS_LittleEndianExplicit, 300, "Pixel data truncated: 212 of 512 bytes"},
        {EXS_LittleEndianExplicit, 512, "Pixel data truncated: 0 of 512 bytes"},
        {EXS_LittleEndianExplicit, 518, "Pixel data truncated: the file ends inside its element's header"},
        {EXS_LittleEndianImplicit, 100, "Pixel data truncated: 412 of 512 bytes"},
        {EXS_JPEGProcess14SV1, 4, ""},
        {EXS_JPEGProcess14SV1, 8, ""},
        {EXS_JPEGProcess14SV1, 20, "Pixel data truncated: the file ends inside its fragments"},
    };
    for (const Cut& cut : cuts)
    {
        SCOPED_TRACE(std::string(DcmXfer(cut.xfer).getXferName()) + ", " + std::to_string(cut.bytes) + " bytes cut");
        ScratchFolder root;
        DicomTestWriter writer;
        writer.SetImage(16, 16).FillRamp().Set(DCM_SeriesInstanceUID, kSeries);
        std::vector<unsigned char> bytes = writer.WriteMemory(cut.xfer);
        ASSERT_GT(bytes.size(), cut.bytes);
        bytes.resize(bytes.size() - cut.bytes);
        const std::string path = root / "F/cut.dcm";
        fs::create_directories(root.Path() / "F");
        WriteBytes(path, bytes);

        KastorinTest::LogCapture log;
        struct Notifier : RecordingNotifier
        {
            std::shared_ptr<QevDicomImage> image;
            bool NotifyScanningFolder(const std::shared_ptr<QevDicomImage>& scanned,
                                      const std::vector<std::string>& files) override
            {
                image = scanned;
                return RecordingNotifier::NotifyScanningFolder(scanned, files);
            }
        };
        auto notifier = std::make_shared<Notifier>();
        auto loader = QevDicomLoader::CreateInstance();
        ScanningFilesCommand scan({root / "F"}, notifier);
        scan.SetLoader(loader);
        EXPECT_TRUE(scan.Execute());
        loader->Stop();
        ASSERT_NE(notifier->image, nullptr);
        EXPECT_EQ(notifier->image->GetSeriesInstanceUID(), kSeries);
        EXPECT_EQ(notifier->image->GetPatientID(), "PID1");
        EXPECT_EQ(notifier->image->GetColumns(), 16);
        EXPECT_EQ(notifier->image->GetPixelData() != nullptr, std::string(cut.reason).empty());
        EXPECT_EQ(notifier->image->GetPixelDataProblem(), cut.reason);
        EXPECT_EQ(LinesOf(log, path).size(), 1u) << ::testing::PrintToString(log.Messages());
    }
}
