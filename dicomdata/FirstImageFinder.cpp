#include "dcmtk/config/osconfig.h"

#include "dicomdata/FirstImageFinder.h"

#include <exception>
#include <utility>

#include <omp.h>

#include "dicomdata/DicomFileReading.h"
#include "dicomdata/FileLines.h"
#include "dicomdata/PixelThreads.h"
#include "dicomdata/QevDicomImage.h"
#include "dicomdata/QevDicomLoader.h"
#include "dicomdata/QevDicomPreINFO.h"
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
    bool searched = false;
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

FirstImageFinder::FirstImageFinder(QevDicomLoader& loader, const FirstImageReport& report, FileLines* lines,
                                   bool hasReaders, std::size_t mostUnreported)
    : m_loader(loader), m_report(report), m_lines(lines), m_bHasReaders(hasReaders), m_nMostUnreported(mostUnreported)
{
}

void FirstImageFinder::Run(QevDicomLoader& loader, const FirstImageReport& report,
                           const std::function<void(FirstImageFinder&)>& walk)
{
    FileLines* const lines = FileLines::Current();
    const int threads = PixelThreadCount();
    if (threads < 2)
    {
        FirstImageFinder finder(loader, report, lines, false, 0);
        walk(finder);
        if (finder.m_failure)
            std::rethrow_exception(finder.m_failure);
        return;
    }
    // Enough lists that the readers rarely wait for the slowest one at the front, few enough that
    // the images held back for it stay few.
    FirstImageFinder finder(loader, report, lines, true, static_cast<std::size_t>(16 * threads));
    std::exception_ptr walkError;
    // Always the full team: a smaller one would end the pool's prepared (named) workers.
#pragma omp parallel num_threads(threads)
    {
        if (omp_get_thread_num() == 0)
        {
            // Nothing may leave a parallel region: what the walk throws is thrown after it.
            try
            {
                // A team cut short by the runtime leaves the walking thread to read alone.
                if (omp_get_num_threads() < 2)
                    finder.m_bHasReaders = false;
                walk(finder);
            }
            catch (...)
            {
                walkError = std::current_exception();
            }
            finder.Close();
        }
        else
        {
            finder.Read();
        }
    }
    if (walkError)
        std::rethrow_exception(walkError);
    if (finder.m_failure)
        std::rethrow_exception(finder.m_failure);
}

void FirstImageFinder::Add(std::vector<std::string> files)
{
    if (files.empty())
        return;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_failure)
            std::rethrow_exception(m_failure);
    }
    auto list = std::make_shared<List>();
    list->files = std::move(files);
    if (!m_bHasReaders)
    {
        Search(*list);
        return;
    }
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_unreported.size() < m_nMostUnreported; });
        m_unreported.push_back(list);
        m_unread.push_back(std::move(list));
    }
    m_changed.notify_all();
}

void FirstImageFinder::Close()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_bClosed = true;
    }
    m_changed.notify_all();
}

void FirstImageFinder::Read()
{
    const FileLines::Scope scope(m_lines);
    for (;;)
    {
        std::shared_ptr<List> list;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_unread.empty() || m_bClosed; });
            if (m_unread.empty())
                return;
            list = std::move(m_unread.front());
            m_unread.pop_front();
        }
        Search(*list);
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            list->searched = true;
            ReportSearchedLists();
        }
        m_changed.notify_all();
    }
}

void FirstImageFinder::Search(List& list)
{
    // A list that throws (the loader stopped, memory ran out) gives what it found before.
    try
    {
        FindFirstImage(
            list.files, m_loader, false,
            [this, &list](const std::shared_ptr<QevDicomImage>& image, const std::vector<std::string>& rest) {
                if (!m_bHasReaders)
                {
                    m_report(image, rest);
                    return;
                }
                // A DICOMDIR's groups go out as they are found once the lists before are out.
                std::lock_guard<std::mutex> guard(m_mutex);
                list.found.push_back({image, rest});
                ReportSearchedLists();
            });
    }
    catch (const VornDicomCommon::ActObjQuitThreadLoop&)
    {
        // The loader stopped: the walk sees it too and ends.
    }
    catch (...)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        KeepFailure();
    }
}

void FirstImageFinder::KeepFailure()
{
    if (!m_failure)
        m_failure = std::current_exception();
}

void FirstImageFinder::ReportSearchedLists()
{
    while (!m_unreported.empty())
    {
        List& front = *m_unreported.front();
        for (; front.reported < front.found.size(); ++front.reported)
        {
            List::Found found = std::move(front.found[front.reported]);
            try
            {
                m_report(found.image, found.rest);
            }
            catch (...)
            {
                KeepFailure();
            }
        }
        if (!front.searched)
            return;
        m_unreported.pop_front();
    }
}

} // namespace QevDatapackage
