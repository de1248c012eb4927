#pragma once

#include <map>
#include <memory>
#include <string>

namespace QevDatapackage
{
class QevDicomImageBase;
}

/// A named CT window. Unlike everywhere else, where a window travels as (width, centre), the
/// record holds the centre first.
struct WindowPreset
{
    double center = 40.0;
    double width = 300.0;
};

/// The window rules of the system: the CT presets of the windowing menu (ToolWindowBrain to ToolWindowIAC),
/// the default window of an image and the rule that turns a windowing drag into a new window.
/// Windows are in rescaled units. UI thread only; nothing is locked.
class WindowingUtility
{
public:
    WindowingUtility();

    /// The process-wide instance, created with its presets on first use.
    static std::shared_ptr<WindowingUtility>& GetInstance();
    /// The process-wide pointer takes ownership of `instance`, releasing the previous one.
    static void SetInstance(WindowingUtility* instance);

    /// Stores the nine CT presets under their command ids.
    void InitPresets();
    /// Presets by command id.
    const std::map<int, WindowPreset>& GetPresets() const { return m_presets; }
    /// Width and centre of the preset of that command; false (outputs untouched) for other ids.
    bool GetPreset(int commandId, double& width, double& center) const;

    /// The window an image is first shown with. False, outputs untouched, when there is no
    /// sound window: no image, a PT image without SUV calculator, a parametric PT image without
    /// series, or a value range that gives no finite window of positive width.
    bool GetDefaultWindow(const std::shared_ptr<QevDatapackage::QevDicomImageBase>& image, double& width,
                          double& center) const;

    /// Applies one drag step (dx, dy in pixels, current minus previous point). For images that
    /// are not PT, (a, b) is (width, centre); for PT images it is (top, bottom) of the window.
    /// False, with nothing changed, when a PT image has no usable series value range.
    bool AdjustWindow(const std::shared_ptr<QevDatapackage::QevDicomImageBase>& image, const double& dx,
                      const double& dy, double& a, double& b) const;

    /// The commands that set a window: ToolWindowing, ToolWindowHome and the presets.
    static bool IsWindowCommand(int code);
    /// The window such a command gives an image: ToolWindowHome its default window, a preset its
    /// window on a CT image, ToolWindowing the window (width, center) moved by one drag step as
    /// AdjustWindow does, a PT window by its top and bottom. False, outputs untouched, for other
    /// commands and where those give no window. The result may still be not finite.
    bool GetCommandWindow(int code, const std::shared_ptr<QevDatapackage::QevDicomImageBase>& image, double dx,
                          double dy, double& width, double& center) const;
    /// More than 0.001 apart in width or centre: nearer windows are taken as the same.
    static bool WindowsDiffer(double width0, double center0, double width1, double center1);

    /// Limits of a PT window from the series' stored value range; false (outputs untouched) when
    /// the series is gone or its range is empty.
    bool GetPTRange(const std::shared_ptr<QevDatapackage::QevDicomImageBase>& image, double& lower,
                    double& upper) const;
    /// One thousandth of the series' rescaled value range; false as for GetPTRange.
    bool GetPTStep(const std::shared_ptr<QevDatapackage::QevDicomImageBase>& image, double& step) const;

    /// Display range of a parametric map named by its series description ("CBF", "CBV", "OEF",
    /// "CMRO2"); upper 0 for any other text.
    static void GetParametricRange(std::string kind, double& upper, double& lower);

private:
    std::map<int, WindowPreset> m_presets;
};
