// libFuzzer entry: arbitrary bytes written as a file past the size from which the reader judges a
// file from its structure on disk (1 MB), then read as the loader reads files: the walk over the
// file through its blocks, its dataset and pixels counted before a byte of their values is read,
// values left in the file, pixels read where they lie or left unread; then every frame's pixels are
// touched. Allocations are refused as FuzzAllocations.cpp says.
//
// The first byte (in the preamble, which no reader looks at) says how the input becomes a large
// file and how it is read:
//   bits 0-1: what follows the input: a Trailing Padding element of 1 MiB in explicit VR little
//             endian, in implicit VR little endian or in explicit VR big endian, or 1 MiB of zeros;
//   bit 2:    its header is pre-read first (as a loading command has it), else it is read from its
//             path alone (as a scan reads the first image of a folder);
//   bit 3:    the images may hold little (a process of 16 MB): refusals and pixels left unread.
#include "dcmtk/config/osconfig.h"

#include "dicomdata/fuzz/FuzzImageChecks.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/testsupport/DicomTestWriter.h"
#include "dicomdata/testsupport/ProcessMemoryForTest.h"

#include "dcmtk/oflog/oflog.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{

constexpr std::size_t kPaddingBytes = std::size_t(1) << 20;
constexpr std::uint64_t kSmallProcessBytes = std::uint64_t(16) << 20;

std::string g_folder;
std::string g_path;

// The header of the Trailing Padding element (FFFC,FFFC) of kPaddingBytes that follows the input;
// nothing for bare zeros.
std::vector<std::uint8_t> PaddingHeader(unsigned kind)
{
    switch (kind)
    {
    case 0: // explicit VR little endian
        return {0xFC, 0xFF, 0xFC, 0xFF, 'O', 'B', 0x00, 0x00, 0x00, 0x00, 0x10, 0x00};
    case 1: // implicit VR little endian
        return {0xFC, 0xFF, 0xFC, 0xFF, 0x00, 0x00, 0x10, 0x00};
    case 2: // explicit VR big endian
        return {0xFF, 0xFC, 0xFF, 0xFC, 'O', 'B', 0x00, 0x00, 0x00, 0x10, 0x00, 0x00};
    default:
        return {};
    }
}

void RemoveFolder()
{
    ::unlink(g_path.c_str());
    ::rmdir(g_folder.c_str());
}

bool WriteWhole(const std::vector<std::uint8_t>& bytes)
{
    const int fd = ::open(g_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0)
            break;
        done += static_cast<std::size_t>(wrote);
    }
    ::close(fd);
    return done == bytes.size();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    KastorinTest::RegisterDicomCodecs();
    // A folder of its own: a DICOMDIR the input makes finds nothing else beside it.
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/kastorin-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data()))
    {
        std::perror("mkdtemp");
        std::abort();
    }
    g_folder = pattern;
    g_path = g_folder + "/input.dcm";
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned mode = data[0];
    std::vector<std::uint8_t> file(data, data + size);
    const std::vector<std::uint8_t> padding = PaddingHeader(mode & 3);
    file.insert(file.end(), padding.begin(), padding.end());
    file.resize(file.size() + kPaddingBytes, 0);
    if (!WriteWhole(file))
        std::abort();

    std::optional<KastorinTest::ProcessMemoryForTest> small;
    if (mode & 8)
        small.emplace(kSmallProcessBytes);
    std::shared_ptr<QevDatapackage::QevDicomPreINFO> header;
    QevDatapackage::DicomFileGroups groups;
    if ((mode & 4) == 0)
        header = std::make_shared<QevDatapackage::QevDicomPreINFO>(g_path);
    else if (!QevDatapackage::PreLoadFile(g_path, header, groups))
        return 0;
    std::shared_ptr<QevDatapackage::QevDicomImage> image;
    if (!QevDatapackage::LoadFile(header, image, groups) || !image)
        return 0;
    FuzzChecks::NestsNoDeeperThanTheWalk(*image, file.data(), file.size());
    FuzzChecks::TouchEveryFrame(image);
    return 0;
}
