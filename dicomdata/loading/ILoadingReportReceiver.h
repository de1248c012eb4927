#pragma once

#include <memory>

struct ScanningFolderPayload;
struct PreLoadingPayload;
struct PreLoadedPayload;
struct LoadingPayload;
struct LoadedPayload;

namespace QevDatapackage {

class FinalReport;

/// The UI end of the loader messages (WM_SCANNING_FOLDER to WM_LOADED_IMAGES): the application's
/// main window. Implemented by the shell; called on the loader's worker threads, possibly two at
/// once, so an implementation must be safe for concurrent calls.
///
/// Each Post hands one record over: from the call on it belongs to the posted message (the records
/// are MessagePayloads, so MessageService::Post takes them as they are), and the receiving handler
/// takes it over on the UI thread. When nothing can receive it (no main window) the call returns
/// false and the record is freed with the unique pointer.
class ILoadingReportReceiver
{
public:
    virtual ~ILoadingReportReceiver() = default;

    virtual bool PostScanningFolder(std::unique_ptr<ScanningFolderPayload> payload) = 0; // WM_SCANNING_FOLDER
    virtual bool PostScannedFolder() = 0;                                                // WM_SCANNED_FOLDER
    virtual bool PostPreLoadingFiles(std::unique_ptr<PreLoadingPayload> payload) = 0;    // WM_PRELOADING_FILES
    virtual bool PostPreLoadedFiles(std::unique_ptr<PreLoadedPayload> payload) = 0;      // WM_PRELOADED_FILES
    virtual bool PostLoadingImages(std::unique_ptr<LoadingPayload> payload) = 0;         // WM_LOADING_IMAGES
    virtual bool PostLoadedImages(std::unique_ptr<LoadedPayload> payload) = 0;           // WM_LOADED_IMAGES

    /// The final posts of a command (above), made now and posted later without memory of their own
    /// (ILoadingNotifier's Prepare operations). The receiver outlives them. The defaults make the
    /// Post above when posted.
    virtual std::unique_ptr<FinalReport> PrepareScannedFolder();
    virtual std::unique_ptr<FinalReport> PreparePreLoadedFiles(std::unique_ptr<PreLoadedPayload> payload);
    virtual std::unique_ptr<FinalReport> PrepareLoadedImages(std::unique_ptr<LoadedPayload> payload);
};

} // namespace QevDatapackage
