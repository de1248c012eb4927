// Files on disk as the reader opens them: regular files only, opened without blocking, read whole.
#include "dicomdata/reading/FileOpening.h"

#include "dicomdata/log/FileLines.h"
#include "dicomdata/memory/MemoryRefusals.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/QevDicomPreINFO.h"

#include <cerrno>
#include <limits>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

namespace QevDatapackage
{

namespace
{

// True for a regular file; otherwise one line says what it is.
bool IsRegularFile(const std::string& path, mode_t mode)
{
    if (S_ISREG(mode))
        return true;
    const char* type = S_ISDIR(mode)                    ? "a folder"
                       : S_ISFIFO(mode)                 ? "a FIFO"
                       : S_ISSOCK(mode)                 ? "a socket"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                        : "of an unknown type";
    LOG_FILE_LINE(INFO, path, std::string(type) + ", not a regular file");
    return false;
}

} // namespace

// One line for a file that holds no Part 10 object: a folder of pictures and notes beside the
// images is worth a line each, not a warning each.
void LogNotDicom(const std::string& path, std::uint64_t size)
{
    if (size == 0)
        LOG_FILE_LINE(INFO, path, "empty file");
    else if (size < static_cast<std::uint64_t>(kPreambleAndPrefix))
        LOG_FILE_LINE(INFO, path, "not a DICOM file", ": not a DICOM file (" + std::to_string(size) + " bytes)");
    else
        LOG_FILE_LINE(INFO, path, "not a DICOM file", ": not a DICOM file (no \"DICM\" at byte 128)");
}

// Opens `path` for reading, without blocking (the path may have become a FIFO since it was
// examined), and sets `size`; -1 (and said why) unless it opened a regular file.
int OpenRegularFile(const std::string& path, std::uint64_t& size)
{
    ClosingFile file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0)
    {
        LOG_FILE_LINE(WARN, path, "cannot be opened",
                      ": cannot be opened (" + std::generic_category().message(errno) + ")");
        return -1;
    }
    struct stat status;
    if (::fstat(file.fd, &status) != 0)
    {
        LOG_FILE_LINE(WARN, path, "cannot be examined",
                      ": cannot be examined (" + std::generic_category().message(errno) + ")");
        return -1;
    }
    if (!IsRegularFile(path, status.st_mode))
        return -1;
    size = static_cast<std::uint64_t>(status.st_size);
    return std::exchange(file.fd, -1);
}

int OpenFileToRead(const std::string& path, const QevDicomPreINFO& header, std::uint64_t& size)
{
    std::uint64_t length = 0;
    ClosingFile opened{OpenRegularFile(path, length)};
    if (opened.fd < 0)
        return -1;
    if (length < static_cast<std::uint64_t>(kPreambleAndPrefix))
    {
        LogNotDicom(path, length);
        return -1;
    }
    if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    {
        LOG_FILE_LINE(WARN, path, "files of 2 GiB or more are not read");
        return -1;
    }
    const std::int32_t offset = header.GetDatasetOffset();
    if ((header.GetFileSize() != 0 && static_cast<std::uint64_t>(header.GetFileSize()) != length) || offset < 0 ||
        static_cast<std::uint64_t>(offset) > length)
    {
        LOG_FILE_LINE(WARN, path, "file changed since its header was read");
        return -1;
    }
    size = length;
    return std::exchange(opened.fd, -1);
}

bool ReadWholeFile(int fd, std::uint64_t size, const std::string& path, HeldFileBytes& file, PixelBudget::Hold& reading,
                   const StopRequest& stopRequested)
{
    PixelBudget& budget = PixelBudget::Instance();
    std::string why;
    reading = budget.Reading(2 * size, stopRequested, &why);
    if (!reading)
    {
        // Refused for want of memory, not stopped: the file is no file the viewer cannot read.
        if (!why.empty())
        {
            LOG_FILE_LINE(WARN, path, "its bytes cannot be read; file not read",
                          ": its " + std::to_string(size) + " bytes cannot be read: " + why + "; file not read");
            MemoryRefusals::Note({PixelBudget::Refusal::Rule::FileShare, size, 0, budget.MostFileBytes()});
        }
        return false;
    }
    std::string error;
    if (!ReadHeldFileBytes(fd, static_cast<std::size_t>(size), file, error))
    {
        LOG_FILE_LINE(WARN, path, "cannot be read", ": cannot be read (" + error + ")");
        return false;
    }
    return true;
}

bool IsFileToRead(const std::string& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
    {
        const int error = errno;
        struct stat link;
        if (error == ENOENT && ::lstat(path.c_str(), &link) == 0)
            LOG_FILE_LINE(INFO, path, "a link to nothing");
        else
            LOG_FILE_LINE(WARN, path, "cannot be examined",
                          ": cannot be examined (" + std::generic_category().message(error) + ")");
        return false;
    }
    return IsRegularFile(path, status.st_mode);
}

} // namespace QevDatapackage
