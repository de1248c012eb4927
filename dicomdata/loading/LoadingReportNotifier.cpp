/*
 * Turns loader reports into heap records and hands them to the receiver, whose result goes back to
 * the caller unchanged. A report with data is checked first, then copied into a fresh payload that
 * is moved into the matching Post call. The Prepare calls build their payload early instead and
 * leave the posting to the report the receiver returns. The receiver pointer is the only state and
 * is const, so concurrent calls share nothing that changes here.
 */
#include "dicomdata/loading/LoadingReportNotifier.h"

#include "dicomdata/loading/FinalReport.h"
#include "dicomdata/loading/ILoadingReportReceiver.h"
#include "dicomdata/loading/LoadedPayload.h"
#include "dicomdata/loading/LoadingPayload.h"
#include "dicomdata/loading/PreLoadedPayload.h"
#include "dicomdata/loading/PreLoadingPayload.h"
#include "dicomdata/loading/ScanningFolderPayload.h"

namespace QevDatapackage
{

// Shared ownership keeps the receiver alive as long as this notifier, so prepared reports that
// hold a bare pointer to it, as the receiver's defaults do, can still be posted later.
LoadingReportNotifier::LoadingReportNotifier(std::shared_ptr<ILoadingReportReceiver> receiver)
    : m_spReceiver(std::move(receiver))
{
}

LoadingReportNotifier::~LoadingReportNotifier() = default;

bool LoadingReportNotifier::NotifyScanningFolder(const std::shared_ptr<QevDicomImage>& image,
                                                 const std::vector<std::string>& files)
{
    return NotifyScanningFolderAt(image, files, 0, 0);
}

bool LoadingReportNotifier::NotifyScanningFolderAt(const std::shared_ptr<QevDicomImage>& image,
                                                   const std::vector<std::string>& files, std::uint64_t searched,
                                                   std::uint64_t lists)
{
    // Paths without an image are refused even when the list is long, while an image with no paths
    // after it is posted.
    if (!image || !m_spReceiver)
        return false;
    auto payload = std::make_unique<ScanningFolderPayload>();
    payload->image = image;
    payload->files = files;
    payload->searched = searched;
    payload->lists = lists;
    return m_spReceiver->PostScanningFolder(std::move(payload));
}

bool LoadingReportNotifier::NotifyScannedFolder()
{
    return m_spReceiver && m_spReceiver->PostScannedFolder();
}

bool LoadingReportNotifier::NotifyPreLoadingFiles(const std::shared_ptr<QevDicomImage>& image,
                                                  const std::vector<std::shared_ptr<QevDicomPreINFO>>& preInfos,
                                                  const std::uint64_t& count)
{
    // Either part is enough. `count` plays no role: with no image, no headers and a count of 5,
    // nothing is posted.
    if ((!image && preInfos.empty()) || !m_spReceiver)
        return false;
    auto payload = std::make_unique<PreLoadingPayload>();
    payload->image = image;
    payload->preInfos = preInfos;
    payload->count = count;
    return m_spReceiver->PostPreLoadingFiles(std::move(payload));
}

bool LoadingReportNotifier::NotifyPreLoadingInfos(const std::vector<std::shared_ptr<QevDicomPreINFO>>& preInfos,
                                                  const std::uint64_t& count)
{
    // The null image passes the check there only when there are headers, so an empty list gives
    // false.
    return NotifyPreLoadingFiles(std::shared_ptr<QevDicomImage>(), preInfos, count);
}

bool LoadingReportNotifier::NotifyPreLoadedFiles(const std::string& seriesUID, const std::vector<std::string>& files)
{
    // An empty `files` is no reason to refuse: it is how a command that finished reports its end,
    // and the next series is scheduled on that.
    if (!m_spReceiver)
        return false;
    auto payload = std::make_unique<PreLoadedPayload>();
    payload->seriesUID = seriesUID;
    payload->files = files;
    return m_spReceiver->PostPreLoadedFiles(std::move(payload));
}

bool LoadingReportNotifier::NotifyLoadingImages(const std::vector<std::shared_ptr<QevDicomImage>>& images,
                                                const std::uint64_t& count)
{
    if (images.empty() || !m_spReceiver)
        return false;
    auto payload = std::make_unique<LoadingPayload>();
    payload->images = images;
    payload->count = count;
    return m_spReceiver->PostLoadingImages(std::move(payload));
}

bool LoadingReportNotifier::NotifyLoadedImages(const std::string& seriesUID,
                                               const std::vector<std::shared_ptr<QevDicomPreINFO>>& preInfos,
                                               const std::vector<std::string>& files)
{
    // As for pre-loading, two empty lists are still posted, because the end itself is the news.
    if (!m_spReceiver)
        return false;
    auto payload = std::make_unique<LoadedPayload>();
    payload->seriesUID = seriesUID;
    payload->preInfos = preInfos;
    payload->files = files;
    return m_spReceiver->PostLoadedImages(std::move(payload));
}

std::unique_ptr<FinalReport> LoadingReportNotifier::PrepareScannedFolder()
{
    return m_spReceiver ? m_spReceiver->PrepareScannedFolder() : nullptr;
}

std::unique_ptr<FinalReport> LoadingReportNotifier::PreparePreLoadedFiles(const std::string& seriesUID)
{
    if (!m_spReceiver)
        return nullptr;
    // The record and its copy of the UID are allocated now, while there is memory; `files` stays
    // empty, so nothing is handed back.
    auto payload = std::make_unique<PreLoadedPayload>();
    payload->seriesUID = seriesUID;
    return m_spReceiver->PreparePreLoadedFiles(std::move(payload));
}

std::unique_ptr<FinalReport> LoadingReportNotifier::PrepareLoadedImages(const std::string& seriesUID)
{
    if (!m_spReceiver)
        return nullptr;
    // Both lists stay empty here too, unlike in NotifyLoadedImages, which copies what was not
    // loaded.
    auto payload = std::make_unique<LoadedPayload>();
    payload->seriesUID = seriesUID;
    return m_spReceiver->PrepareLoadedImages(std::move(payload));
}

} // namespace QevDatapackage
