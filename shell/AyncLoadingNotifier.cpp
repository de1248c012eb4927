/*
 * Carries the loader's reports from its threads to the main window as messages. The notifier hands
 * its base class a MainWindowReceiver, which turns each report into a window message with the
 * payload attached and the workspace number in lParam. Reports go out in one of two ways: Post
 * sends at once, while Prepare builds the message now and leaves the sending to a later
 * FinalReport::Post. Both compare the workspace with the current one at the moment of sending, so
 * reports of a replaced workspace are dropped.
 */
#include "shell/AyncLoadingNotifier.h"

#include "dicomdata/loading/FinalReport.h"
#include "dicomdata/loading/ILoadingReportReceiver.h"
#include "dicomdata/loading/LoadedPayload.h"
#include "dicomdata/loading/LoadingPayload.h"
#include "dicomdata/loading/PreLoadedPayload.h"
#include "dicomdata/loading/PreLoadingPayload.h"
#include "dicomdata/loading/ScanningFolderPayload.h"
#include "platform/MessageService.h"
#include "platform/PreparedMessage.h"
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
    // The end of the scan has no data of its own: the message and the workspace in lParam are all
    // that is sent.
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

    std::unique_ptr<QevDatapackage::FinalReport> PrepareScannedFolder() override
    {
        return Prepare(WM_SCANNED_FOLDER, nullptr);
    }
    std::unique_ptr<QevDatapackage::FinalReport>
    PreparePreLoadedFiles(std::unique_ptr<PreLoadedPayload> payload) override
    {
        return Prepare(WM_PRELOADED_FILES, std::move(payload));
    }
    std::unique_ptr<QevDatapackage::FinalReport> PrepareLoadedImages(std::unique_ptr<LoadedPayload> payload) override
    {
        return Prepare(WM_LOADED_IMAGES, std::move(payload));
    }

private:
    // The message made now, posted as Post would: to the main window of the moment, while the
    // workspace is current.
    class Report : public QevDatapackage::FinalReport
    {
    public:
        // Building the message here, ahead of time, leaves Post with just the checks and the
        // sending, which fits its noexcept promise.
        Report(std::uint64_t workspace, unsigned int message, std::unique_ptr<MessagePayload> payload)
            : m_nWorkspace(workspace), m_message(message, 0, static_cast<std::intptr_t>(workspace), std::move(payload))
        {
        }
        bool Post() noexcept override
        {
            // Checked when posting and not when preparing, since the workspace may be replaced in
            // between.
            if (m_nWorkspace != MainWindowLink::CurrentWorkspace())
                return false;
            const ReceiverHandle main = MainWindowLink::GetHandle();
            return !main.IsNull() && m_message.PostTo(main);
        }

    private:
        const std::uint64_t m_nWorkspace;
        PreparedMessage m_message;
    };

    std::unique_ptr<QevDatapackage::FinalReport> Prepare(unsigned int message,
                                                         std::unique_ptr<MessagePayload> payload) const
    {
        return std::make_unique<Report>(m_nWorkspace, message, std::move(payload));
    }

    // The payload is taken by value, so when the report is dropped it is destroyed with the call
    // and the caller has nothing to take back.
    bool Post(unsigned int message, std::unique_ptr<MessagePayload> payload) const
    {
        // A superseded open still runs to its end on the worker threads; its reports stop here.
        if (m_nWorkspace != MainWindowLink::CurrentWorkspace())
            return false;
        // Looked up for each report and not kept, as the window may appear or go away while a load
        // runs.
        const ReceiverHandle main = MainWindowLink::GetHandle();
        if (main.IsNull())
            return false;
        return MessageService::Post(main, message, 0, static_cast<std::intptr_t>(m_nWorkspace), std::move(payload));
    }

    const std::uint64_t m_nWorkspace;
};
} // namespace

// Reads the current workspace once, at construction. A workspace opened later does not move this
// notifier over to it; it makes the notifier's reports stop.
AyncLoadingNotifier::AyncLoadingNotifier() : AyncLoadingNotifier(MainWindowLink::CurrentWorkspace())
{
}

// The receiver and the notifier each keep the number: the receiver to tag and filter messages, the
// notifier to answer GetWorkspace. Neither copy changes after construction.
AyncLoadingNotifier::AyncLoadingNotifier(std::uint64_t workspace)
    : LoadingReportNotifier(std::make_shared<MainWindowReceiver>(workspace)), m_nWorkspace(workspace)
{
}

AyncLoadingNotifier::~AyncLoadingNotifier() = default;
