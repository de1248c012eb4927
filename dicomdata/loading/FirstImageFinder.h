#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ParallelFailure.h"

namespace QevDatapackage
{

class FileLines;
class QevDicomImage;
class QevDicomLoader;

/// Receives one first image and the paths of its list after it, as NotifyScanningFolder does.
using FirstImageReport =
    std::function<void(const std::shared_ptr<QevDicomImage>& image, const std::vector<std::string>& rest)>;

/// The first loadable image of a list (a folder's files, plain files, a DICOMDIR's group), reported
/// with the paths after it; paths before it that gave nothing are dropped, and nothing is reported
/// when none gives one. A DICOMDIR among the files reports the first image of each of its groups
/// (`insideDicomDir` true for a group: a DICOMDIR met there is not expanded again, so one naming
/// itself ends) and the list goes on after it. Reads the files one after the other on the calling
/// thread; throws VornDicomCommon::ActObjQuitThreadLoop when the loader is stopped before a file.
void FindFirstImage(const std::vector<std::string>& files, QevDicomLoader& loader, bool insideDicomDir,
                    const FirstImageReport& report);

/// How far a scan's search for first images has come as one is reported: the lists before its own
/// are searched, of `lists` handed over in all; `lists` is 0 while the walk may hand more over.
struct ScanProgress
{
    std::uint64_t searched = 0;
    std::uint64_t lists = 0;
};

/// A first image and the paths after it (FirstImageReport), and how far its scan has come.
using ScanReport = std::function<void(const std::shared_ptr<QevDicomImage>& image, const std::vector<std::string>& rest,
                                      const ScanProgress& progress)>;

/// The scan's search for the first image of each of its lists, side by side: the thread that walks
/// the folders hands each list over (Add) and walks on, while the other threads of its pixel team
/// each take a list and read it (FindFirstImage). The reports go out in the order the lists were
/// handed over, each as soon as those before it are out, so the navigation pane fills in walk
/// order; they are made on the pixel threads, one at a time and outside the finder's lock, so the
/// readers never wait for a report. None is made once the loader is stopped, nor after a report
/// that failed or for the lists after one whose search failed (what it found before is reported,
/// and the lists before it are still searched). The walking thread reads no file itself unless it
/// has no team, and never waits for the readers: it walks the whole tree at once, so that the
/// reports can say how far the scan has come (ScanProgress) from early on. The readers take only
/// lists within as many of the first unreported one as the pixel threads take in a few rounds,
/// which bounds the images held back.
class FirstImageFinder
{
public:
    /// Runs `walk` on the calling thread, in a parallel region of its pixel team, with a finder to
    /// hand its lists to; returns once every list handed over is reported. What `walk` throws is
    /// thrown again once the readers are done. The readers stop reading when the loader stops.
    static void Run(QevDicomLoader& loader, const ScanReport& report,
                    const std::function<void(FirstImageFinder&)>& walk);

    FirstImageFinder(const FirstImageFinder&) = delete;
    FirstImageFinder& operator=(const FirstImageFinder&) = delete;

    /// Hands one list over (nothing for an empty one).
    void Add(std::vector<std::string> files);

private:
    struct List;

    FirstImageFinder(QevDicomLoader& loader, const ScanReport& report, FileLines* lines, bool hasReaders,
                     std::size_t mostUnreported);

    /// The lists handed over so far are all that come: readers end when none is left.
    void Close();
    /// A reader's loop: takes lists until there are none and Close was called.
    void Read();
    /// The order past the lists a reader may take now (with m_mutex held).
    std::size_t WindowEnd() const;
    /// Searches one list; what it finds is reported once every list before it is.
    void Search(List& list);
    /// Unless another thread is reporting (which then reports these too), reports what the lists at
    /// the front of the unreported ones found, in order, and drops those searched to their end.
    /// Called with `lock` held on m_mutex, which it lets go while a report is made.
    void ReportSearchedLists(std::unique_lock<std::mutex>& lock);
    /// Makes one report unless the loader is stopped; false when it threw (kept in m_failure).
    bool Report(const std::shared_ptr<QevDicomImage>& image, const std::vector<std::string>& rest,
                const ScanProgress& progress);

    QevDicomLoader& m_loader;
    const ScanReport& m_report;
    FileLines* const m_lines;
    bool m_bHasReaders; ///< set before the first list is handed over, never changed after
    const std::size_t m_nMostUnreported;

    /// The first failure a search or a report met other than the loader's stop: the walk ends at
    /// its next list and Run throws it, so the scan gives up and says why instead of losing lists.
    VornDicomCommon::ParallelFailure m_failure;

    std::mutex m_mutex; // guards everything below
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<List>> m_unreported; ///< handed over and not reported, in order
    std::deque<std::shared_ptr<List>> m_unread;     ///< handed over and not taken by a reader
    std::size_t m_nHandedOver = 0;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t m_nFailedAt = kNone; ///< the first list in order whose search failed
    bool m_bClosed = false;
    bool m_bReporting = false; ///< a thread is making reports: the others leave theirs to it
    /// The list that failed was reached, or a report failed: nothing more is reported.
    bool m_bGivenUp = false;
};

} // namespace QevDatapackage
