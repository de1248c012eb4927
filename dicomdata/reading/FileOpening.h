#pragma once

#include "dcmtk/config/osconfig.h"

#include "dcmtk/ofstd/offile.h"

#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/reading/FileBytes.h"
#include "dicomdata/records/FrameValues.h"

#include <cstdint>
#include <string>

#include <unistd.h>

namespace QevDatapackage
{

class QevDicomPreINFO;

/// The 128-byte preamble and "DICM": where the meta header starts.
const offile_off_t kPreambleAndPrefix = 132;

/// One line for a file that holds no Part 10 object: a folder of pictures and notes beside the
/// images is worth a line each, not a warning each.
void LogNotDicom(const std::string& path, std::uint64_t size);

/// Closes a file when it goes.
struct ClosingFile
{
    int fd;
    ~ClosingFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

/// Opens `path` for reading, without blocking (the path may have become a FIFO since it was
/// examined), and sets `size`; -1 (and said why) unless it opened a regular file.
int OpenRegularFile(const std::string& path, std::uint64_t& size);

/// Opens the file behind `header` for reading and sets its `size`; -1 (and said why) when it is not
/// one to read (no Part 10 file can be so short, the reader takes no file of 2 GiB or more) or
/// changed since its header was read.
int OpenFileToRead(const std::string& path, const QevDicomPreINFO& header, std::uint64_t& size);

/// All the `size` bytes of the open file `fd` (OpenFileToRead); false (and said why) when they
/// cannot be read. `reading` counts what reading it takes until its images are made: its bytes
/// and, at most as many again, the toolkit's copy of its values; a file whose bytes are more than
/// one file may take is refused so (MemoryRefusals). False, saying nothing, when a stop came while
/// it waited to be read.
bool ReadWholeFile(int fd, std::uint64_t size, const std::string& path, HeldFileBytes& file,
                   PixelBudget::Hold& reading, const StopRequest& stopRequested);

} // namespace QevDatapackage
