#include "shell/AyncLoadingNotifier.h"

#include "dicomdata/ILoadingReportReceiver.h"
#include "dicomdata/LoadedPayload.h"
#include "dicomdata/LoadingPayload.h"
#include "dicomdata/PreLoadedPayload.h"
#include "dicomdata/PreLoadingPayload.h"
#include "dicomdata/ScanningFolderPayload.h"
#include "platform/MessageService.h"
#include "platform/WindowMessages.h"
#include "shell/MainWindowLink.h"

namespace
{
// Posts to whatever the main window is at the moment of each report.
class MainWindowReceiver : public QevDatapackage::ILoadingReportReceiver
{
public:
    explicit MainWindowReceiver(std::uint64_t workspace) : m_nWorkspace(workspace) {}

    bool PostScanningFolder(std::unique_ptr<ScanningFolderPayload> payload) override
    {
        return Post(WM_SCANNING_FOLDER, std::move(payload));
    }
    bool PostScannedFolder() override { return Post(WM_SCANNED_FOLDER, nullptr); }
    bool PostPreLoadingFiles(std::unique_ptr<PreLoadingPayload> payload) override
    {
        return Post(WM_PRELOADING_FILES, std::move(payload));
    }
    bool PostPreLoadedFiles(std::unique_ptr<PreLoadedPayload> payload) override
    {
        return Post(WM_PRELOADED_FILES, std::move(payload));
    }
    bool PostLoadingImages(std::unique_ptr<LoadingPayload> payload) override
    {
        return Post(WM_LOADING_IMAGES, std::move(payload));
    }
    bool PostLoadedImages(std::unique_ptr<LoadedPayload> payload) override
    {
        return Post(WM_LOADED_IMAGES, std::move(payload));
    }

private:
    bool Post(unsigned int message, std::unique_ptr<MessagePayload> payload) const
    {
        // A superseded open still runs to its end on the worker threads; its reports stop here.
        if (m_nWorkspace != MainWindowLink::CurrentWorkspace())
            return false;
        const ReceiverHandle main = MainWindowLink::GetHandle();
        if (main.IsNull())
            return false;
        return MessageService::Post(main, message, 0, static_cast<std::intptr_t>(m_nWorkspace), std::move(payload));
    }

    const std::uint64_t m_nWorkspace;
};
} // namespace

AyncLoadingNotifier::AyncLoadingNotifier() : AyncLoadingNotifier(MainWindowLink::CurrentWorkspace())
{
}

AyncLoadingNotifier::AyncLoadingNotifier(std::uint64_t workspace)
    : LoadingReportNotifier(std::make_shared<MainWindowReceiver>(workspace)), m_nWorkspace(workspace)
{
}

AyncLoadingNotifier::~AyncLoadingNotifier() = default;
