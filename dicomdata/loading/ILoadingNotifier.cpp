/*
 * Fallbacks for notifiers that override only the pure operations: scan progress is dropped, and
 * each prepared final report is a closure over `this` that makes the ordinary Notify call when
 * posted.
 */
#include "dicomdata/loading/ILoadingNotifier.h"

#include "dicomdata/loading/CallingFinalReport.h"

namespace QevDatapackage
{

bool ILoadingNotifier::NotifyScanningFolderAt(const std::shared_ptr<QevDicomImage>& image,
                                              const std::vector<std::string>& files, std::uint64_t, std::uint64_t)
{
    return NotifyScanningFolder(image, files);
}

std::unique_ptr<FinalReport> ILoadingNotifier::PrepareScannedFolder()
{
    return std::make_unique<CallingFinalReport>([this] { return NotifyScannedFolder(); });
}

std::unique_ptr<FinalReport> ILoadingNotifier::PreparePreLoadedFiles(const std::string& seriesUID)
{
    // The UID is captured by value, since the closure runs after this call has returned and the
    // caller's string may be gone by then.
    return std::make_unique<CallingFinalReport>(
        [this, seriesUID] { return NotifyPreLoadedFiles(seriesUID, std::vector<std::string>()); });
}

std::unique_ptr<FinalReport> ILoadingNotifier::PrepareLoadedImages(const std::string& seriesUID)
{
    return std::make_unique<CallingFinalReport>([this, seriesUID] {
        return NotifyLoadedImages(seriesUID, std::vector<std::shared_ptr<QevDicomPreINFO>>(),
                                  std::vector<std::string>());
    });
}

} // namespace QevDatapackage
