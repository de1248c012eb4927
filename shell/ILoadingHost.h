#pragma once

#include <memory>
#include <string>
#include <vector>

class ILoadingWindow;

namespace QevDatapackage
{
class QevDicomPackage;
}

/// What the series-loading scheduler needs of the application: the main window (where the
/// loader's reports arrive), the extra 3D and cascade windows, the current data tree, and the
/// 3D windows' use of a series. UI thread only.
class ILoadingHost
{
public:
    virtual ~ILoadingHost() = default;

    /// Null while there is no main window.
    virtual ILoadingWindow* GetMainWindow() const = 0;
    /// In the order they were opened; never holds the main window.
    virtual std::vector<ILoadingWindow*> GetExtraWindows() const = 0;
    /// Empty when there is none.
    virtual std::shared_ptr<QevDatapackage::QevDicomPackage> GetDicomPackage() const = 0;
    /// Some 3D window shows the series as primary or fusion volume.
    virtual bool IsSeriesShownIn3D(const std::string& seriesInstanceUID) const = 0;
    /// Closes every 3D window other than `keep` that shows the series.
    virtual void CloseOther3DWindows(const ILoadingWindow* keep, const std::string& seriesInstanceUID) = 0;
};
