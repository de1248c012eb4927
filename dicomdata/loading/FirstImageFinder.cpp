#include "dcmtk/config/osconfig.h"

#include "dicomdata/loading/FirstImageFinder.h"

#include <algorithm>
#include <utility>

#include <omp.h>

#include "dicomdata/loading/QevDicomLoader.h"
#include "dicomdata/log/FileLines.h"
#include "dicomdata/memory/PixelThreads.h"
#include "dicomdata/reading/DicomFileReading.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPreINFO.h"
#include "foundation/ActiveObjectException.h"

namespace QevDatapackage
{

/// One list handed over, and what its search found.
struct FirstImageFinder::List
{
    std::vector<std::string> files;
    struct Found
    {
        std::shared_ptr<QevDicomImage> image;
        std::vector<std::string> rest;
    };
    std::vector<Found> found; ///< a DICOMDIR's groups first, then the list's own image
    std::size_t reported = 0; ///< of found
    std::size_t order = 0;    ///< of the lists handed over
    bool searched = false;
    bool failed = false; ///< its search failed: the lists after it are given up
};

void FindFirstImage(const std::vector<std::string>& files, QevDicomLoader& loader, bool insideDicomDir,
                    const FirstImageReport& report)
{
    for (std::size_t k = 0; k < files.size(); ++k)
    {
        if (loader.IsStopped())
            throw VornDicomCommon::ActObjQuitThreadLoop();
        auto header = std::make_shared<QevDicomPreINFO>(files[k]);
        std::shared_ptr<QevDicomImage> image;
        DicomFileGroups groups;
        LoadFile(header, image, groups, !insideDicomDir, [&loader] { return loader.IsStopped(); });
        if (image)
        {
            report(image, std::vector<std::string>(files.begin() + static_cast<std::ptrdiff_t>(k + 1), files.end()));
            return;
        }
        for (const auto& group : groups)
            FindFirstImage(group, loader, true, report);
    }
}

FirstImageFinder::FirstImageFinder(QevDicomLoader& loader, const ScanReport& report, FileLines* lines, bool hasReaders,
                                   std::size_t mostUnreported)
    : m_loader(loader), m_report(report), m_lines(lines), m_bHasReaders(hasReaders), m_nMostUnreported(mostUnreported)
{
}

void FirstImageFinder::Run(QevDicomLoader& loader, const ScanReport& report,
                           const std::function<void(FirstImageFinder&)>& walk)
{
    FileLines* const lines = FileLines::Current();
    const int threads = PixelThreadCount();
    if (threads < 2)
    {
        FirstImageFinder finder(loader, report, lines, false, 0);
        walk(finder);
        finder.m_failure.Rethrow();
        return;
    }
    // Enough lists that the readers rarely wait for the slowest one at the front, few enough that
    // the images held back for it stay few.
    FirstImageFinder finder(loader, report, lines, true, static_cast<std::size_t>(16 * threads));
    VornDicomCommon::ParallelFailure walkFailure;
    // Always the full team: a smaller one would end the pool's prepared (named) workers.
#pragma omp parallel num_threads(threads)
    {
        if (omp_get_thread_num() == 0)
        {
            // Nothing may leave a parallel region: what the walk throws is thrown after it.
            walkFailure.Run([&] {
                // A team cut short by the runtime leaves the walking thread to read alone.
                if (omp_get_num_threads() < 2)
                    finder.m_bHasReaders = false;
                walk(finder);
            });
            finder.Close();
        }
        else
        {
            finder.Read();
        }
    }
    walkFailure.Rethrow();
    finder.m_failure.Rethrow();
}

void FirstImageFinder::Add(std::vector<std::string> files)
{
    if (files.empty())
        return;
    m_failure.Rethrow();
    auto list = std::make_shared<List>();
    list->files = std::move(files);
    if (!m_bHasReaders)
    {
        list->order = m_nHandedOver++;
        Search(*list);
        return;
    }
    {
        // Paths only, until a reader takes it: the walk goes on at once.
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bGivenUp && m_nFailedAt == kNone)
        {
            list->order = m_nHandedOver++;
            m_unreported.push_back(list);
            m_unread.push_back(std::move(list));
        }
    }
    m_changed.notify_all();
    // A failure ends the walk here.
    m_failure.Rethrow();
}

void FirstImageFinder::Close()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_bClosed = true;
    }
    m_changed.notify_all();
}

std::size_t FirstImageFinder::WindowEnd() const
{
    return (m_unreported.empty() ? m_nHandedOver : m_unreported.front()->order) + m_nMostUnreported;
}

void FirstImageFinder::Read()
{
    const FileLines::Scope scope(m_lines);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        // The list at the front of those unreported is always within: the window moves on.
        const auto mayTake = [this] { return !m_unread.empty() && m_unread.front()->order < WindowEnd(); };
        m_changed.wait(lock, [&] { return mayTake() || (m_unread.empty() && m_bClosed); });
        if (!mayTake())
            return;
        const std::shared_ptr<List> list = std::move(m_unread.front());
        m_unread.pop_front();
        // The lists after a failure are given up unread; those before it are still searched.
        const bool givenUp = m_bGivenUp || list->order > m_nFailedAt;
        lock.unlock();
        if (!givenUp)
            Search(*list);
        std::vector<std::string>().swap(list->files); // the paths go outside the lock
        lock.lock();
        list->searched = true;
        if (list->failed)
            m_nFailedAt = std::min(m_nFailedAt, list->order);
        ReportSearchedLists(lock);
    }
}

void FirstImageFinder::Search(List& list)
{
    // A list that throws (memory ran out) gives what it found before; one the loader's stop ends
    // has failed in nothing: the walk sees the stop too and ends.
    list.failed = !m_failure.Run([&] {
        try
        {
            FindFirstImage(
                list.files, m_loader, false,
                [this, &list](const std::shared_ptr<QevDicomImage>& image, const std::vector<std::string>& rest) {
                    if (!m_bHasReaders)
                    {
                        if (!m_loader.IsStopped())
                            m_report(image, rest, ScanProgress{list.order, 0});
                        return;
                    }
                    // A DICOMDIR's groups go out as they are found once the lists before are out.
                    List::Found found{image, rest}; // the paths are copied outside the lock
                    std::unique_lock<std::mutex> lock(m_mutex);
                    list.found.push_back(std::move(found));
                    ReportSearchedLists(lock);
                });
        }
        catch (const VornDicomCommon::ActObjQuitThreadLoop&)
        {
        }
    });
}

void FirstImageFinder::ReportSearchedLists(std::unique_lock<std::mutex>& lock)
{
    if (m_bReporting)
        return;
    m_bReporting = true;
    for (;;)
    {
        // The next report in walk order; the lists searched to their end before it are passed.
        List::Found found;
        ScanProgress progress;
        bool ready = false;
        while (!ready && !m_bGivenUp && !m_unreported.empty())
        {
            List& front = *m_unreported.front();
            if (front.reported < front.found.size())
            {
                found = std::move(front.found[front.reported++]);
                progress = ScanProgress{front.order, m_bClosed ? m_nHandedOver : 0};
                ready = true;
            }
            else if (!front.searched)
                break;
            else
            {
                m_bGivenUp = front.failed;
                m_unreported.pop_front();
            }
        }
        if (!ready)
            break;
        lock.unlock();
        m_changed.notify_all();
        const bool made = Report(found.image, found.rest, progress);
        found = List::Found(); // the image and the paths go outside the lock too
        lock.lock();
        m_bGivenUp = m_bGivenUp || !made;
    }
    if (m_bGivenUp)
        m_unreported.clear();
    m_bReporting = false;
    m_changed.notify_all();
}

bool FirstImageFinder::Report(const std::shared_ptr<QevDicomImage>& image, const std::vector<std::string>& rest,
                              const ScanProgress& progress)
{
    // Nothing is posted once the loader is stopped: what receives it may be going.
    if (m_loader.IsStopped())
        return true;
    return m_failure.Run([&] { m_report(image, rest, progress); });
}

} // namespace QevDatapackage
