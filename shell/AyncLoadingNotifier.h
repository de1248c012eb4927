#pragma once

#include <cstdint>

#include "dicomdata/loading/LoadingReportNotifier.h"

/// The loader's notifier of one open or one series load: each report becomes a payload record
/// posted to the main window (WM_SCANNING_FOLDER .. WM_LOADED_IMAGES), tagged in lParam with the
/// workspace it was made for. The main window is looked up on every call; without one, or once a
/// newer workspace has replaced this one, the report is not posted and the call returns false.
/// Called on the loader's scan and loading threads, possibly both at once.
class AyncLoadingNotifier : public QevDatapackage::LoadingReportNotifier
{
public:
    /// For the current workspace (MainWindowLink::CurrentWorkspace).
    AyncLoadingNotifier();
    explicit AyncLoadingNotifier(std::uint64_t workspace);
    ~AyncLoadingNotifier() override;

    std::uint64_t GetWorkspace() const { return m_nWorkspace; }

private:
    std::uint64_t m_nWorkspace;
};
