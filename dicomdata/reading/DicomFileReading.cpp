#include "dcmtk/config/osconfig.h"

#include "dicomdata/reading/DicomFileReading.h"

#include "dicomdata/log/FileLines.h"
#include "dicomdata/log/ToolkitMessages.h"
#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/reading/FileBytes.h"
#include "dicomdata/reading/FileHolds.h"
#include "dicomdata/reading/FileOpening.h"
#include "dicomdata/reading/FileReadingSteps.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "dicomdata/text/TextPadding.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcistrma.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <cstring>
#include <limits>
#include <new>

// A file's way through reading, forward: opened (FileOpening), its start and structure judged
// (FileStructure), its dataset parsed and counted, from disk for a large one (LargeFileReading) or
// read whole (WholeFileReading), then its pixels made native and its images made (ImageMaking).

namespace QevDatapackage
{

namespace
{

const std::uint32_t kAfterSeriesInstanceUID = 0x0020000Fu;

} // namespace

void PrepareDicomReading()
{
    static const bool prepared = [] {
        dcmEnableUnknownVRConversion.set(OFTrue);
        return true;
    }();
    static_cast<void>(prepared);
}

bool PreLoadFile(const std::string& path, std::shared_ptr<QevDicomPreINFO>& header, DicomFileGroups& groups,
                 bool expandDicomDir, const StopRequest& stopRequested, const SequenceNesting::Limits& limits)
{
    PrepareDicomReading();
    const ToolkitMessages toolkitMessages(path);
    try
    {
        if (!IsFileToRead(path))
            return false;
        std::uint64_t available = 0;
        const ClosingFile opened{OpenRegularFile(path, available)};
        if (opened.fd < 0)
            return false;
        const WalkBounds bounds{limits.ForStoredBytes(available), stopRequested};
        if (available > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        {
            LOG_FILE_LINE(WARN, path, "files of 2 GiB or more are not read");
            return false;
        }
        const std::int32_t fileSize = static_cast<std::int32_t>(available);
        FileBlocks blocks(opened.fd, available, path);
        const std::unique_ptr<DcmInputStream> start = blocks.StreamAt(0);
        DcmInputStream& stream = *start;
        if (!IsDicomFile(stream))
        {
            LogNotDicom(path, available);
            return false;
        }
        const StreamAt open = [&blocks](offile_off_t offset) {
            return offset < 0 ? nullptr : blocks.StreamAt(static_cast<std::uint64_t>(offset));
        };
        if (RefusedByItsStructure(open, kPreambleAndPrefix, -1, SequenceNesting::Stop::AfterMetaGroup, path, bounds))
            return false;
        DcmMetaInfo metaInfo;
        if (!ReadMetaHeader(stream, metaInfo))
        {
            LOG_FILE_LINE(WARN, path, "meta header cannot be read");
            return false;
        }
        const std::int32_t datasetOffset = static_cast<std::int32_t>(stream.tell());
        const std::int32_t transferSyntax = GetTransferSyntax(&metaInfo);
        if (RefusedByItsStructure(open, datasetOffset, transferSyntax, SequenceNesting::Stop::AtTag, path, bounds,
                                  kAfterSeriesInstanceUID))
            return false;

        auto dataset = std::make_shared<DcmDataset>();
        dataset->transferInit();
        const OFCondition status = dataset->readUntilTag(
            stream, transferSyntax < 0 ? EXS_Unknown : static_cast<E_TransferSyntax>(transferSyntax), EGL_noChange,
            kMaxReadLength, DcmTagKey(kAfterSeriesInstanceUID >> 16, kAfterSeriesInstanceUID & 0xFFFF));
        dataset->transferEnd();
        if (status.bad())
        {
            LOG_FILE_LINE(WARN, path, "dataset cannot be read",
                          ": dataset cannot be read (" + std::string(status.text()) + ")");
            return false;
        }
        TrimTextPadding(*dataset);
        if (IsPresentationState(*dataset))
        {
            LOG_FILE_LINE(INFO, path, "PR Modality File", " is PR Modality File");
            return false;
        }
        if (IsDicomDir(*dataset))
        {
            if (!expandDicomDir)
            {
                LOG_FILE_LINE(INFO, path, "DICOMDIR inside a DICOMDIR is not expanded");
                return false;
            }
            return ReadDicomDir(path, dataset, groups, stopRequested);
        }
        header = std::make_shared<QevDicomPreINFO>(path, fileSize, datasetOffset, transferSyntax, dataset);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        throw; // see LoadFile
    }
    catch (const std::exception& e)
    {
        LOG_FILE_LINE(WARN, path, e.what());
        return false;
    }
}

bool LoadFile(std::shared_ptr<QevDicomPreINFO>& header, std::shared_ptr<QevDicomImage>& image, DicomFileGroups& groups,
              bool expandDicomDir, const StopRequest& stopRequested, const SequenceNesting::Limits& limits)
{
    if (!header)
        return false;
    const std::string path = header->GetFilePath();
    PrepareDicomReading();
    const ToolkitMessages toolkitMessages(path);
    try
    {
        if (!IsFileToRead(path))
            return false;
        std::uint64_t length = 0;
        const ClosingFile opened{OpenFileToRead(path, *header, length)};
        if (opened.fd < 0)
            return false;
        // A large file is judged from its structure on disk before its values are read, a small
        // one read whole; either way the file's dataset and pixels are counted before they are
        // kept, and its images made the same way.
        const WalkBounds bounds{limits.ForStoredBytes(length), stopRequested};
        PixelBudget::Hold reading; // goes after the bytes it counts
        HeldFileBytes file;
        FileHolds holds(PixelBudget::Instance());
        ParsedFile parsed;
        const LargeFileRead large = ParseLargeFile(opened.fd, length, *header, bounds, holds, reading, parsed);
        if (large == LargeFileRead::NotLoaded)
            return false;
        if (large == LargeFileRead::Small &&
            (!ReadWholeFile(opened.fd, length, path, file, reading, stopRequested) ||
             !ParseWholeFile(file, header.get(), path, bounds, holds, parsed)))
            return false;
        std::shared_ptr<QevDicomPreINFO> current = header;
        if (!MakeImages(parsed, holds, current, path, image, &groups, expandDicomDir, bounds))
            return false;
        header = current;
        return true;
    }
    catch (const std::bad_alloc&)
    {
        // Memory the budget let through but the system does not give: the files after this one
        // would meet the same, each trying again what has just failed, so the command reading them
        // gives up its rest (RunToItsEnd). What does not fit is refused above, with its reason.
        throw;
    }
    catch (const std::exception& e)
    {
        LOG_FILE_LINE(WARN, path, e.what());
        return false;
    }
}

bool LoadFromMemory(const unsigned char* data, std::size_t size, std::shared_ptr<QevDicomImage>& image,
                    const SequenceNesting::Limits& limits)
{
    if (!data || size < 132 || size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return false;
    PrepareDicomReading();
    const ToolkitMessages toolkitMessages("(memory)");
    try
    {
        auto header = std::make_shared<QevDicomPreINFO>(std::string());
        // A copy of the very size, so that reading past the end shows under the address checker.
        HeldFileBytes file;
        file.data = std::shared_ptr<unsigned char>(new unsigned char[size], std::default_delete<unsigned char[]>());
        file.size = size;
        std::memcpy(file.data.get(), data, size);
        const WalkBounds bounds{limits.ForStoredBytes(file.size), StopRequest()};
        FileHolds holds(PixelBudget::Instance());
        ParsedFile parsed;
        return ParseWholeFile(file, header.get(), "(memory)", bounds, holds, parsed) &&
               MakeImages(parsed, holds, header, "(memory)", image, nullptr, false, bounds);
    }
    catch (const std::exception& e)
    {
        LOG_FILE_LINE(WARN, "(memory)", e.what());
        return false;
    }
}

} // namespace QevDatapackage
