#pragma once

#include <memory>
#include <string>
#include <vector>

class IWorkFlowControl;

namespace QevDatapackage
{
class QevDicomSeries;
}

/// What kind of viewer window a frame is: the main 2D window, a "3D Window" or a "Cascade Window".
/// Chosen when the frame is made; shared code asks it these few questions instead of looking at
/// the frame's or its controller's type. The kinds hold no state: one instance each, for the
/// whole process.
class WindowKind
{
public:
    using SeriesPtr = std::shared_ptr<QevDatapackage::QevDicomSeries>;

    /// Values of GetSeriesViewKind.
    enum SeriesView
    {
        NotShown = 0,
        ShownInCascade = 1,
        ShownAsVolume = 2
    };

    virtual ~WindowKind() = default;

    /// The main window: every cell shows one 2D series.
    static const WindowKind& TwoDimensional();
    /// MPR planes and a volume rendering of a primary volume, with an optional fusion volume.
    static const WindowKind& ThreeDimensional();
    /// The pages of one series.
    static const WindowKind& Cascade();

    /// The loader reports to this window, and a new controller makes it open the next series that
    /// arrives.
    virtual bool ReceivesLoaderReports() const = 0;
    /// Series are shown as volumes: one still loading is awaited instead of shown at once (a volume
    /// needs every image), and the series it replaces give their volumes back.
    virtual bool ShowsVolumes() const = 0;
    /// How the window, with this controller, shows the series of that UID.
    virtual SeriesView GetSeriesViewKind(const IWorkFlowControl* control,
                                         const std::string& seriesInstanceUID) const = 0;
    /// The series whose volumes the window holds (primary, then fusion), each when present.
    virtual std::vector<SeriesPtr> GetVolumeSeries(const IWorkFlowControl* control) const = 0;
};
