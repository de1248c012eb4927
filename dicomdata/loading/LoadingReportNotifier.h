#pragma once

#include <memory>

#include "dicomdata/loading/ILoadingNotifier.h"

namespace QevDatapackage
{

class ILoadingReportReceiver;

/// The loading notifier of the application: copies each report into a new payload record and
/// posts it through the receiver (the main window). Returns false, posting nothing, when there is
/// no receiver or the receiver cannot take it, and for reports with nothing in them: a scanning
/// report without image, a pre-loading report without image and headers, a loading report
/// without images. NotifyPreLoadingInfos is NotifyPreLoadingFiles without image.
/// Safe for concurrent calls when the receiver is.
class LoadingReportNotifier : public ILoadingNotifier
{
public:
    /// An empty receiver gives a notifier whose every call returns false.
    explicit LoadingReportNotifier(std::shared_ptr<ILoadingReportReceiver> receiver);
    ~LoadingReportNotifier() override;

    /// NotifyScanningFolderAt of no scan's progress: a scan's reports come there, so that is
    /// what a notifier made of this one overrides.
    bool NotifyScanningFolder(const std::shared_ptr<QevDicomImage>& image, const std::vector<std::string>& files) final;
    bool NotifyScanningFolderAt(const std::shared_ptr<QevDicomImage>& image, const std::vector<std::string>& files,
                                std::uint64_t searched, std::uint64_t lists) override;
    bool NotifyScannedFolder() override;
    bool NotifyPreLoadingFiles(const std::shared_ptr<QevDicomImage>& image,
                               const std::vector<std::shared_ptr<QevDicomPreINFO>>& preInfos,
                               const std::uint64_t& count) override;
    bool NotifyPreLoadingInfos(const std::vector<std::shared_ptr<QevDicomPreINFO>>& preInfos,
                               const std::uint64_t& count) override;
    bool NotifyPreLoadedFiles(const std::string& seriesUID, const std::vector<std::string>& files) override;
    bool NotifyLoadingImages(const std::vector<std::shared_ptr<QevDicomImage>>& images,
                             const std::uint64_t& count) override;
    bool NotifyLoadedImages(const std::string& seriesUID, const std::vector<std::shared_ptr<QevDicomPreINFO>>& preInfos,
                            const std::vector<std::string>& files) override;

    /// The receiver's reports, their payloads made now. Null without a receiver.
    std::unique_ptr<FinalReport> PrepareScannedFolder() override;
    std::unique_ptr<FinalReport> PreparePreLoadedFiles(const std::string& seriesUID) override;
    std::unique_ptr<FinalReport> PrepareLoadedImages(const std::string& seriesUID) override;

private:
    const std::shared_ptr<ILoadingReportReceiver> m_spReceiver;
};

} // namespace QevDatapackage
