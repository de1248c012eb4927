#include "dcmtk/config/osconfig.h"

#include "dicomdata/loading/dicom_loading_command.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <new>
#include <set>
#include <system_error>
#include <utility>

#include <sys/stat.h>

#include "dicomdata/loading/FinalReport.h"
#include "dicomdata/loading/FirstImageFinder.h"
#include "dicomdata/loading/ILoadingNotifier.h"
#include "dicomdata/loading/QevDicomLoader.h"
#include "dicomdata/log/DicomDataLogger.h"
#include "dicomdata/log/FileLines.h"
#include "dicomdata/memory/PixelThreads.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "foundation/ActiveObjectException.h"
#include "foundation/LogPath.h"
#include "foundation/ParallelFailure.h"

namespace QevDatapackage
{

namespace
{

namespace fs = std::filesystem;

using PreInfoList = std::vector<std::shared_ptr<QevDicomPreINFO>>;
using ImageList = std::vector<std::shared_ptr<QevDicomImage>>;

constexpr std::int64_t kReportIntervalMs = 100;
// Folders whose own lines a scan writes: a tree of thousands of folders gets one line for the rest.
constexpr std::uint64_t kFoldersLogged = 20;

[[noreturn]] void QuitThread()
{
    throw VornDicomCommon::ActObjQuitThreadLoop();
}

void QuitIfStopped(QevDicomLoader& loader)
{
    if (loader.IsStopped())
        QuitThread();
}

// Asked inside the reading of one file, between its frames: an object of a million frames ends
// promptly when the loader stops.
StopRequest StopOf(QevDicomLoader& loader)
{
    return [&loader] { return loader.IsStopped(); };
}

std::vector<std::string> Tail(const std::vector<std::string>& list, std::size_t from)
{
    return from < list.size() ? std::vector<std::string>(list.begin() + from, list.end()) : std::vector<std::string>();
}

// The first loadable image of a list, reported as it is found (FindFirstImage).
void LoadFirstImage(const std::vector<std::string>& files, const std::shared_ptr<ILoadingNotifier>& notifier,
                    QevDicomLoader& loader, bool insideDicomDir)
{
    FindFirstImage(files, loader, insideDicomDir,
                   [&notifier](const std::shared_ptr<QevDicomImage>& image, const std::vector<std::string>& rest) {
                       notifier->NotifyScanningFolder(image, rest);
                   });
}

// Headers of another series met while pre-loading: reported with the first image that one of
// them gives; nothing is reported when none gives one.
void LoadFirstPreInfoImage(const PreInfoList& preInfos, const std::shared_ptr<ILoadingNotifier>& notifier,
                           const std::uint64_t& count, QevDicomLoader& loader)
{
    for (std::size_t k = 0; k < preInfos.size(); ++k)
    {
        QuitIfStopped(loader);
        std::shared_ptr<QevDicomPreINFO> header = preInfos[k];
        std::shared_ptr<QevDicomImage> image;
        DicomFileGroups groups; // a pre-read header is never a DICOMDIR
        LoadFile(header, image, groups, true, StopOf(loader));
        if (image)
        {
            const PreInfoList rest(preInfos.begin() + static_cast<std::ptrdiff_t>(k + 1), preInfos.end());
            notifier->NotifyPreLoadingFiles(image, rest, count);
            return;
        }
    }
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// False when the folder was walked before by this scan: through a link back up (a loop) or a
// second way in (a link across, or a folder named twice). A folder that cannot be examined
// counts as new, so its failing listing is logged as usual.
template <class Set>
bool FirstVisit(const std::string& folder, Set& visited)
{
    struct stat status;
    if (::stat(folder.c_str(), &status) != 0)
        return true;
    return visited.emplace(static_cast<std::uintmax_t>(status.st_dev), static_cast<std::uintmax_t>(status.st_ino))
        .second;
}

// What reading one input gave; the commands walk these in input order, so reports, counts and
// hand-backs are those of reading one file after the other.
struct ReadResult
{
    std::shared_ptr<QevDicomPreINFO> header;
    std::shared_ptr<QevDicomImage> image;
    DicomFileGroups groups;
};

// Inputs read ahead at once: enough that the threads rarely wait for the slowest file of a round
// (a few milliseconds of work each), few enough that an interrupt wastes little.
std::size_t ReadAheadCount()
{
    return static_cast<std::size_t>(16 * PixelThreadCount());
}

// Reads inputs [first, first + results.size()) on the pixel threads, each file on its own thread
// (reading a file is independent of every other). A stopped loader leaves the rest unread: the
// walk then quits before it reaches them. What a read throws (a file's own faults are logged by
// the read, memory it could not have included; this is memory the command's own work could not
// have) is thrown once all are done, so the command gives up its rest and says why instead of
// losing that input without a word.
template <class Read>
void ReadAhead(std::vector<ReadResult>& results, std::size_t first, QevDicomLoader& loader, Read read)
{
    const long count = static_cast<long>(results.size());
    // The workers' lines about files count in the command's own.
    FileLines* const lines = FileLines::Current();
    VornDicomCommon::ParallelFailure failure;
    const auto readOne = [&](long k) {
        if (loader.IsStopped() || failure.Failed())
            return;
        const FileLines::Scope scope(lines);
        failure.Run([&] { read(first + static_cast<std::size_t>(k), results[static_cast<std::size_t>(k)]); });
    };
    // One file is read on this thread: the loops inside its read (decoding its frames side by
    // side) then get this thread's prepared team, not threads made afresh for a nested one.
    if (count == 1)
        readOne(0);
    else
    {
        // Always the full team: a smaller one would end the pool's prepared (named) workers.
#pragma omp parallel for schedule(dynamic, 1) num_threads(PixelThreadCount())
        for (long k = 0; k < count; ++k)
            readOne(k);
    }
    failure.Rethrow();
}

// Batching of one command's reports: inputs are numbered by position; a report counts the
// inputs consumed since the previous one; a timed report is due 100 ms after the previous report.
class ReportClock
{
public:
    explicit ReportClock(QevDicomLoader& loader) : m_loader(loader), m_lastReport(loader.GetTickCount()) {}

    // Read once after each input.
    void Tick() { m_now = m_loader.GetTickCount(); }
    bool IsDue() const { return m_now - m_lastReport >= kReportIntervalMs; }
    // Count of a report made at input position `position`, which becomes the reported position.
    std::uint64_t TakeCount(std::uint64_t consumed)
    {
        const std::uint64_t count = consumed - m_reported;
        m_reported = consumed;
        m_lastReport = m_now;
        return count;
    }

private:
    QevDicomLoader& m_loader;
    std::int64_t m_lastReport;
    std::int64_t m_now = 0;
    std::uint64_t m_reported = 0;
};

// One line of a command's failure, lost rather than thrown when its memory cannot be had either.
void LogFailure(const char* command, const char* failure, const char* outcome)
{
    try
    {
        OFLOG_WARN(DicomDataLogger(), command << ": " << failure << outcome);
    }
    catch (const std::exception&)
    {
    }
}

} // namespace

struct ScanningFilesCommand::Walk
{
    /// Takes each folder's files, to find their first image while the walk goes on.
    FirstImageFinder* finder = nullptr;
    /// Folders already walked, by device and inode.
    std::set<std::pair<std::uintmax_t, std::uintmax_t>> visited;
    std::uint64_t folderCount = 0;    ///< started
    std::uint64_t quietFileCount = 0; ///< in the folders past kFoldersLogged
};

// ---------------------------------------------------------------------------------------------

void LoaderCommandBase::SetLoader(const std::shared_ptr<QevDicomLoader>& loader)
{
    m_wpLoader = loader;
    m_bBound = true;
}

bool LoaderCommandBase::RunToItsEnd(const char* command, const std::function<bool()>& work,
                                    const std::function<void()>& end)
{
    // Nothing on the way from a failure to the final report allocates: a second failure for want
    // of memory would lose the report, and the application would wait for this command for good.
    // Given up rather than handed back: the same work would meet the same failure again.
    const char* const givenUp = "; the rest of its work is given up";
    try
    {
        return work();
    }
    catch (const VornDicomCommon::ActObjQuitThreadLoop&)
    {
        throw;
    }
    catch (const std::bad_alloc&)
    {
        LogFailure(command, "the memory it needs could not be had", givenUp);
    }
    catch (const std::exception& error)
    {
        LogFailure(command, error.what(), givenUp);
    }
    try
    {
        end();
    }
    catch (const VornDicomCommon::ActObjQuitThreadLoop&)
    {
        throw;
    }
    catch (const std::exception&)
    {
        LogFailure(command, "its end could not be reported", "");
    }
    return false;
}

bool LoaderCommandBase::RunToItsEnd(const char* command, const std::function<bool()>& work, FinalReport* end)
{
    return RunToItsEnd(command, work, [end] {
        if (end)
            end->Post();
    });
}

std::shared_ptr<QevDicomLoader> LoaderCommandBase::GetLoader() const
{
    if (!m_bBound)
        return QevDicomLoader::GetInstance();
    std::shared_ptr<QevDicomLoader> loader = m_wpLoader.lock();
    if (!loader)
        QuitThread();
    return loader;
}

// ---------------------------------------------------------------------------------------------

ScanningFilesCommand::ScanningFilesCommand(const std::vector<std::string>& folderOrFiles,
                                           const std::shared_ptr<ILoadingNotifier>& notifier)
    : m_folderOrFiles(folderOrFiles),
      m_spNotifier(notifier),
      m_end(notifier ? notifier->PrepareScannedFolder() : nullptr)
{
    OFLOG_INFO(DicomDataLogger(), "ScanningFilesCommand: FolderOrFiles size:" << m_folderOrFiles.size());
}

ScanningFilesCommand::~ScanningFilesCommand() = default;

bool ScanningFilesCommand::Execute()
{
    return RunToItsEnd(
        "ScanningFilesCommand", [this] { return Scan_i(); }, m_end.get());
}

bool ScanningFilesCommand::Scan_i()
{
    if (!m_spNotifier || m_folderOrFiles.empty())
        return false;
    std::shared_ptr<QevDicomLoader> loader = GetLoader();
    // Behind an interrupted load: its handed-back rest reaches the UI before this scan's results.
    if (!loader->SyncWithLoading())
        QuitThread();

    FileLines lines;
    const FileLines::Scope scope(&lines);
    Walk walk;
    const auto report = [this](const std::shared_ptr<QevDicomImage>& image, const std::vector<std::string>& rest,
                               const ScanProgress& progress) {
        m_spNotifier->NotifyScanningFolderAt(image, rest, progress.searched, progress.lists);
    };
    FirstImageFinder::Run(*loader, report, [&](FirstImageFinder& finder) {
        walk.finder = &finder;
        std::vector<std::string> plainFiles;
        for (const std::string& path : m_folderOrFiles)
        {
            std::error_code ec;
            const fs::file_status status = fs::status(path, ec);
            // A path that cannot be examined is taken for a folder whose enumeration finds nothing.
            if (ec || fs::is_directory(status))
            {
                if (FirstVisit(path, walk.visited))
                    ExecuteFolder_i(path, walk, *loader);
            }
            else if (fs::is_regular_file(status) || IsFileToRead(path))
            {
                plainFiles.push_back(path);
            }
        }
        if (!plainFiles.empty())
        {
            if (!loader->WaitWhilePaused())
                QuitThread();
            finder.Add(std::move(plainFiles));
        }
    });
    // A scan stopped while its last lists were read sends no final report.
    QuitIfStopped(*loader);
    if (walk.folderCount > kFoldersLogged)
    {
        const std::uint64_t quietFolderCount = walk.folderCount - kFoldersLogged;
        OFLOG_INFO(DicomDataLogger(), "ScanningFilesCommand: " << quietFolderCount << " more folders ("
                                                               << walk.quietFileCount
                                                               << " files) scanned, their lines left out");
    }
    lines.WriteCounts();
    m_spNotifier->NotifyScannedFolder();
    return true;
}

void ScanningFilesCommand::ExecuteFolder_i(const std::string& folder, Walk& walk, QevDicomLoader& loader) const
{
    const bool logged = walk.folderCount++ < kFoldersLogged;
    if (logged)
        OFLOG_INFO(DicomDataLogger(), "ScanningFilesCommand::ExecuteFolder_i Start " << LogPath(folder));
    QuitIfStopped(loader);

    // Name order, so that reports and logs do not depend on the file system's order.
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator first(folder, ec);
    if (ec)
    {
        // A folder that cannot be listed has nothing to report.
        LOG_FILE_LINE(WARN, folder, "cannot be listed", ": cannot be listed (" + ec.message() + ")");
        if (logged)
            OFLOG_INFO(DicomDataLogger(), "ScanningFilesCommand::ExecuteFolder_i End");
        return;
    }
    for (fs::directory_iterator it = std::move(first), end; !ec && it != end; it.increment(ec))
    {
        if (names.size() % 1024 == 0)
            QuitIfStopped(loader);
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());

    std::vector<std::string> files;
    for (const std::string& name : names)
    {
        QuitIfStopped(loader);
        const std::string path = JoinPath(folder, name);
        std::error_code statusError;
        const fs::file_status status = fs::status(path, statusError); // follows links
        if (!statusError && fs::is_directory(status))
        {
            if (FirstVisit(path, walk.visited))
                ExecuteFolder_i(path, walk, loader);
        }
        else if ((!statusError && fs::is_regular_file(status)) || IsFileToRead(path))
        {
            files.push_back(path);
        }
        // FIFOs, sockets, devices and dangling links are logged by IsFileToRead and never opened:
        // opening a FIFO would block the scan for good.
    }

    const std::size_t fileCount = files.size();
    if (!files.empty())
    {
        if (!loader.WaitWhilePaused())
            QuitThread();
        const std::string first = files.front();
        walk.finder->Add(std::move(files));
        if (logged)
            OFLOG_INFO(DicomDataLogger(), LogPath(first));
    }
    if (!logged)
    {
        walk.quietFileCount += fileCount;
        return;
    }
    OFLOG_INFO(DicomDataLogger(), "ScanningFilesCommand::ExecuteFolder_i: Files size\xEF\xBC\x9A" << fileCount);
    OFLOG_INFO(DicomDataLogger(), "ScanningFilesCommand::ExecuteFolder_i End");
}

// ---------------------------------------------------------------------------------------------

PreLoadingCommand::PreLoadingCommand(const std::string& seriesUID, const std::vector<std::string>& files,
                                     const std::shared_ptr<ILoadingNotifier>& notifier)
    : m_files(files),
      m_seriesUID(seriesUID),
      m_spNotifier(notifier),
      m_end(notifier ? notifier->PreparePreLoadedFiles(seriesUID) : nullptr)
{
}

PreLoadingCommand::~PreLoadingCommand() = default;

bool PreLoadingCommand::Execute()
{
    return RunToItsEnd(
        "PreLoadingCommand", [this] { return PreLoad_i(); }, m_end.get());
}

bool PreLoadingCommand::PreLoad_i()
{
    if (!m_spNotifier)
        return false;
    if (m_files.empty())
    {
        m_spNotifier->NotifyPreLoadedFiles(m_seriesUID, m_files);
        return false;
    }
    std::shared_ptr<QevDicomLoader> loader = GetLoader();
    FileLines lines;
    const FileLines::Scope scope(&lines);
    ReportClock clock(*loader);
    PreInfoList batch;

    auto report = [&](std::uint64_t count) {
        if (batch.back()->GetSeriesInstanceUID() == m_seriesUID)
            m_spNotifier->NotifyPreLoadingInfos(batch, count);
        else
            LoadFirstPreInfoImage(batch, m_spNotifier, count, *loader);
        batch.clear();
    };

    std::vector<ReadResult> ahead;
    std::size_t aheadFirst = 0;
    for (std::size_t i = 0; i < m_files.size(); ++i)
    {
        // Only the stop is tested per file; an interrupt waits for a timed report.
        QuitIfStopped(*loader);
        if (i == aheadFirst + ahead.size())
        {
            aheadFirst = i;
            ahead.assign(std::min(ReadAheadCount(), m_files.size() - i), ReadResult());
            ReadAhead(ahead, i, *loader, [this, &loader](std::size_t at, ReadResult& result) {
                PreLoadFile(m_files[at], result.header, result.groups, true, StopOf(*loader));
            });
            QuitIfStopped(*loader);
        }
        ReadResult& read = ahead[i - aheadFirst];
        const std::shared_ptr<QevDicomPreINFO> header = std::move(read.header);
        const DicomFileGroups groups = std::move(read.groups);
        clock.Tick();
        if (!header)
        {
            for (const auto& group : groups)
                LoadFirstImage(group, m_spNotifier, *loader, true);
            continue;
        }
        if (batch.empty())
        {
            batch.push_back(header);
            continue;
        }
        if (header->GetSeriesInstanceUID() != batch.back()->GetSeriesInstanceUID())
        {
            report(clock.TakeCount(i + 1));
            batch.push_back(header);
            continue;
        }
        batch.push_back(header);
        if (!clock.IsDue())
            continue;
        const LoaderState state = loader->GetState();
        if (state == LoaderStopped)
            QuitThread();
        report(clock.TakeCount(i + 1));
        if (state == LoaderInterrupted)
        {
            m_spNotifier->NotifyPreLoadedFiles(m_seriesUID, Tail(m_files, i + 1));
            return false;
        }
    }
    if (!batch.empty())
        report(clock.TakeCount(m_files.size()));
    m_spNotifier->NotifyPreLoadedFiles(m_seriesUID, std::vector<std::string>());
    return true;
}

// ---------------------------------------------------------------------------------------------

LoadingDicomCommand::LoadingDicomCommand(const std::string& seriesUID, const PreInfoList& preInfos,
                                         const std::vector<std::string>& files,
                                         const std::shared_ptr<ILoadingNotifier>& notifier)
    : m_seriesUID(seriesUID),
      m_preInfos(preInfos),
      m_files(files),
      m_spNotifier(notifier),
      m_end(notifier ? notifier->PrepareLoadedImages(seriesUID) : nullptr)
{
}

LoadingDicomCommand::~LoadingDicomCommand() = default;

bool LoadingDicomCommand::Execute()
{
    return RunToItsEnd(
        "LoadingDicomCommand", [this] { return Load_i(); }, m_end.get());
}

bool LoadingDicomCommand::Load_i()
{
    if (!m_spNotifier)
        return false;
    if (m_preInfos.empty() && m_files.empty())
    {
        m_spNotifier->NotifyLoadedImages(m_seriesUID, m_preInfos, m_files);
        return false;
    }
    std::shared_ptr<QevDicomLoader> loader = GetLoader();
    FileLines lines;
    const FileLines::Scope scope(&lines);
    ReportClock clock(*loader);
    ImageList batch;

    // A timed report when one is due: false when the command must hand its rest back.
    auto timedReport = [&](std::uint64_t consumed) {
        if (!clock.IsDue())
            return true;
        const LoaderState state = loader->GetState();
        if (state == LoaderStopped)
            QuitThread();
        m_spNotifier->NotifyLoadingImages(batch, clock.TakeCount(consumed));
        batch.clear();
        return state != LoaderInterrupted;
    };

    const std::size_t headerCount = m_preInfos.size();
    const std::size_t inputCount = headerCount + m_files.size();
    // Inputs are numbered headers first, then files; each is read as it would be on its own.
    std::vector<ReadResult> ahead;
    std::size_t aheadFirst = 0;
    auto readAt = [&](std::size_t position) -> ReadResult& {
        if (position == aheadFirst + ahead.size())
        {
            aheadFirst = position;
            ahead.assign(std::min(ReadAheadCount(), inputCount - position), ReadResult());
            ReadAhead(ahead, position, *loader, [this, headerCount, &loader](std::size_t at, ReadResult& result) {
                // A pre-read header is never a DICOMDIR; a plain path may be one.
                result.header =
                    at < headerCount ? m_preInfos[at] : std::make_shared<QevDicomPreINFO>(m_files[at - headerCount]);
                LoadFile(result.header, result.image, result.groups, true, StopOf(*loader));
            });
            QuitIfStopped(*loader);
        }
        return ahead[position - aheadFirst];
    };

    for (std::size_t i = 0; i < headerCount; ++i)
    {
        QuitIfStopped(*loader);
        const std::shared_ptr<QevDicomImage> image = std::move(readAt(i).image);
        clock.Tick();
        if (!image)
            continue;
        const bool startsBatch = batch.empty();
        batch.push_back(image);
        if (startsBatch)
            continue;
        if (!timedReport(i + 1))
        {
            const PreInfoList restHeaders(m_preInfos.begin() + static_cast<std::ptrdiff_t>(i + 1), m_preInfos.end());
            m_spNotifier->NotifyLoadedImages(m_seriesUID, restHeaders, m_files);
            return false;
        }
    }

    for (std::size_t j = 0; j < m_files.size(); ++j)
    {
        QuitIfStopped(*loader);
        const std::uint64_t consumed = headerCount + j + 1;
        ReadResult& read = readAt(headerCount + j);
        const std::shared_ptr<QevDicomImage> image = std::move(read.image);
        const DicomFileGroups groups = std::move(read.groups);
        clock.Tick();
        if (!image)
        {
            for (const auto& group : groups)
                LoadFirstImage(group, m_spNotifier, *loader, true);
            continue;
        }
        if (batch.empty())
        {
            batch.push_back(image);
            continue;
        }
        // A batch made from plain paths holds one series.
        if (image->GetSeriesInstanceUID() != batch.back()->GetSeriesInstanceUID())
        {
            m_spNotifier->NotifyLoadingImages(batch, clock.TakeCount(consumed));
            batch.clear();
        }
        batch.push_back(image);
        if (!timedReport(consumed))
        {
            m_spNotifier->NotifyLoadedImages(m_seriesUID, PreInfoList(), Tail(m_files, j + 1));
            return false;
        }
    }

    if (!batch.empty())
        m_spNotifier->NotifyLoadingImages(batch, clock.TakeCount(headerCount + m_files.size()));
    m_spNotifier->NotifyLoadedImages(m_seriesUID, PreInfoList(), std::vector<std::string>());
    return true;
}

} // namespace QevDatapackage
