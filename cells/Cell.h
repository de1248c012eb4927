#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cells/CellMouseEvent.h"
#include "cells/ICommandTarget.h"
#include "foundation/Vector2D.h"
#include "foundation/Vector3D.h"

class GraphicSelectionInfo;
class IAction;
class IGraphicObject;
class IGraphicOverlay;

namespace QevDatapackage
{
class QevDicomImage;
class QevDicomImage3D;
class QevDicomSeries;
}

namespace VornDicomCommon
{
class IObserver;
}

namespace VornDicomScene
{
class SceneBase;
}

/// One view of image data in the grid of a viewer window (a 2D series, an MPR plane, a volume
/// rendering). It owns the render scene, one action per MouseButtonKey, its overlays (drawn and
/// hit-tested in the order added), a GraphicSelectionInfo that gets a left press before any tool,
/// the pixel readout text, and the image delegate that is its scene's only observer. It answers
/// the corner texts' tag queries. The base does nothing for the view operations; subclasses
/// (TDCell, the 3D cells) override them. First link of its window's command chain while active.
///
/// Always owned by a std::shared_ptr (AddOverlay and the graphic routing need shared_from_this).
/// UI thread only; SetInteractiveMode takes the scene mutex because the render thread reads the
/// interactive flag and the level of detail.
class Cell : public std::enable_shared_from_this<Cell>, public ICommandTarget
{
public:
    using SeriesPtr = std::shared_ptr<QevDatapackage::QevDicomSeries>;
    using ImagePtr = std::shared_ptr<QevDatapackage::QevDicomImage>;
    using VolumePtr = std::shared_ptr<QevDatapackage::QevDicomImage3D>;

    Cell();
    virtual ~Cell();
    Cell(const Cell&) = delete;
    Cell& operator=(const Cell&) = delete;

    virtual SeriesPtr GetSeries() const;
    /// The second, fused series (3D cells).
    virtual SeriesPtr GetFusionSeries() const;
    /// The image shown; empty when none.
    virtual ImagePtr GetImage() const;
    /// Moves the view by a delta in screen pixels.
    virtual void Pan(const int& dx, const int& dy);
    /// Multiplies the zoom; factors below 1e-7 are ignored.
    virtual void Zoom(const double& factor);
    /// Zoom 1, the image centred.
    virtual void FitWindow();
    /// Zoom 1, no pan, no rotation.
    virtual void ResetView();
    /// Trackball rotation by a screen drag (3D cells).
    virtual void Rotate(const VornDicomArithmetic::Vector2D& from, const VornDicomArithmetic::Vector2D& to);
    /// Rotation about the viewing axis by the angle a drag sweeps around the view centre.
    virtual void RotateInPlane(const VornDicomArithmetic::Vector2D& from, const VornDicomArithmetic::Vector2D& to);
    /// Switches the scene's interactive flag; the level of detail is computed when it turns on.
    virtual void SetInteractiveMode(const bool& on);
    /// The scene's interactive flag; false without a scene.
    virtual bool IsInteractiveMode() const;
    /// Patient-space vectors towards the view's top edge and its left edge: unit vectors in a 2D
    /// cell, the slice's edges or the camera's axes in the 3D cells (callers normalise).
    virtual bool GetViewOrientation(VornDicomArithmetic::Vector3D& up, VornDicomArithmetic::Vector3D& left) const;
    /// Millimetres per screen pixel, horizontally and vertically.
    virtual bool GetPixelSpacing(double& x, double& y) const;
    virtual void SetImageIndex(const int& index);
    /// The series shown grew; a cell that could show no image with pixels yet may move to one
    /// now. True when it moved (the caller renders). The base does nothing.
    virtual bool ShowFirstImageWithPixels();
    virtual int GetImageIndex() const;
    virtual int GetImageCount() const;
    /// Window in rescaled units; outputs untouched when the cell cannot answer.
    virtual void GetWindowLevel(double& width, double& center) const;
    virtual void SetWindowLevel(const double& width, const double& center);
    /// A 768-byte table (256 entries blue, green, red), copied; null removes it.
    virtual void SetColorTable(const unsigned char* table);
    /// The cell's table or null.
    virtual const unsigned char* GetColorTable() const;
    /// Rewrites the readout for the pixel under a window point; true when the readout changed.
    virtual bool UpdatePixelValueText(const int& x, const int& y);
    /// Empties the readout and forgets its point (the mouse left); true when it was not empty.
    virtual bool ClearPixelValueText();
    /// Rewrites the readout for the point it was last asked for, after the image under that point
    /// changed (paging by key, wheel, scroll bar or synchronisation); false when no point is kept.
    bool RefreshPixelValueText();
    /// Corner-text queries by tag (group 0x0073: the cell's computed values, see CellPseudoTag).
    /// `prefix` and `suffix` come in empty and are printed around the value, `format` is the
    /// item's printf format; the cell may replace all three. False: nothing to show.
    virtual bool GetTagText(const std::uint16_t& group, const std::uint16_t& element, std::string& text,
                            std::string& prefix, std::string& suffix, std::string& format) const;
    virtual bool GetTagNumber(const std::uint16_t& group, const std::uint16_t& element, double& value,
                              std::string& prefix, std::string& suffix, std::string& format) const;
    virtual bool GetTagDate(const std::uint16_t& group, const std::uint16_t& element, std::tm& date,
                            std::string& prefix, std::string& suffix, std::string& format) const;

    // View operations the shared observers apply to any cell; the base does nothing and answers
    // false, so a cell without the operation is left alone.

    /// Shows the series; the caller renders.
    virtual void SetSeries(const SeriesPtr& series);
    /// The scene point at the centre of the view; (0, 0) in the base.
    virtual VornDicomArithmetic::Vector2D GetImageCentre() const;
    /// Moves the view by a vector in scene units.
    virtual void Translate(const VornDicomArithmetic::Vector2D& v);
    /// Unit on-screen directions of the image's row and column edges.
    virtual bool GetScreenAxes(VornDicomArithmetic::Vector2D& first, VornDicomArithmetic::Vector2D& second) const;
    /// Turns the view in its plane until the image's row edge points along `direction` on the
    /// screen; false, nothing turned, when it already does or the cell has no such edge.
    virtual bool RotateScreenAxisTo(const VornDicomArithmetic::Vector2D& direction);
    /// The view's corners (origin, x end, opposite, y end) in patient space; corners untouched on false.
    virtual bool GetViewCornersInPatient(std::array<VornDicomArithmetic::Vector3D, 4>& corners) const;
    /// Brings this cell into line with `source`: the image nearest to its slice, its view centre
    /// and zoom, its window. True when something changed.
    virtual bool SynchronizeSlice(const std::shared_ptr<Cell>& source);
    virtual bool SynchronizeView(const std::shared_ptr<Cell>& source);
    virtual bool SynchronizeWindowLevel(const std::shared_ptr<Cell>& source);
    /// Takes the source's view as it is on the screen (rotation, centre and zoom), moved into this
    /// cell's plane.
    virtual bool SynchronizeOrientation(const std::shared_ptr<Cell>& source);

    // What measurements and observers ask of any kind of cell. A measurement point is, in a 2D
    // cell, the point of the 2-D scene with z = the instance number of the image it lies on; in a
    // 3D cell, the world point (the main volume's model space). The base answers for a cell that
    // shows nothing to measure: false, empty or PlaneNone.

    /// The MPR plane (PlaneType) whose status in the 3D window's model the cell follows;
    /// PlaneNone for a cell that shows no MPR slice.
    virtual int GetPlaneType() const;
    /// The measurement point under a view point: in a 2D cell z is NaN while no image is shown; in
    /// a 3D cell the point on the slice, or on the camera's focal plane.
    virtual bool ViewToMeasurement(const VornDicomArithmetic::Vector2D& viewPoint,
                                   VornDicomArithmetic::Vector3D& point) const;
    /// The view point of a measurement point (a 2D cell ignores z).
    virtual bool MeasurementToView(const VornDicomArithmetic::Vector3D& point,
                                   VornDicomArithmetic::Vector2D& viewPoint) const;
    /// Every point lies on what the cell shows: the current image of a 2D cell (instance number
    /// within 1e-7), the slice of an MPR cell (within 1e-7 of its plane). A projection shows no
    /// slice to lie on.
    virtual bool IsOnShownSlice(const std::vector<VornDicomArithmetic::Vector3D>& points) const;
    /// The centre and unit normal of the shown slice (measurement points); false for a cell that
    /// shows no slice of a volume.
    virtual bool GetSlicePlane(VornDicomArithmetic::Vector3D& centre, VornDicomArithmetic::Vector3D& normal) const;
    /// Patient positions in mm of measurement points, through the shown image's geometry (2D, which
    /// must be valid) or the main volume's placement (3D); false without them or when that cannot
    /// be inverted.
    virtual bool MeasurementToPatient(const std::vector<VornDicomArithmetic::Vector3D>& points,
                                      std::vector<VornDicomArithmetic::Vector3D>& patient) const;
    /// The image whose pixels a measurement reads: the shown image of a 2D cell; empty otherwise
    /// (a 3D cell's GetImage only answers the attribute tags).
    virtual ImagePtr GetMeasuredImage() const;
    /// The volumes shown, the main one first and then the fusion volume; empty in a 2D cell.
    virtual std::vector<VolumePtr> GetVolumes() const;

    /// Stores the action under a MouseButtonKey, replacing any (an empty pointer is stored too).
    void SetAction(int key, const std::shared_ptr<IAction>& action);
    /// Empty when there is none.
    std::shared_ptr<IAction> GetAction(int key) const;
    /// Gives the overlay this cell (kept weakly), then appends it.
    void AddOverlay(const std::shared_ptr<IGraphicOverlay>& overlay);
    /// The first overlay whose GetType equals `type`; empty when none.
    std::shared_ptr<IGraphicOverlay> GetOverlay(int type) const;
    /// A copy of the overlay list, in the order added.
    std::vector<std::shared_ptr<IGraphicOverlay>> GetOverlays() const;

    /// Graphic-selection routing for the cell window; true when the selection took the event (the
    /// window then repaints when the selection info IsChanged).
    bool OnGraphicButtonDown(const int& x, const int& y);
    bool OnGraphicMouseMove(const int& x, const int& y);
    bool OnGraphicButtonUp(const int& x, const int& y);

    /// GetImage exists and has pixel data.
    bool HasValidImage() const;
    /// Makes `delegate` the scene's only observer (the cell window's repaint trigger).
    void SetImageDelegate(const std::shared_ptr<VornDicomCommon::IObserver>& delegate);
    /// Removes every observer of the scene, then releases the delegate; a scene without observer
    /// does not render.
    void DetachImageDelegate();
    /// Empty when no cell window shows the cell.
    std::shared_ptr<VornDicomCommon::IObserver> GetImageDelegate() const;
    /// Asks the cell window to repaint without rendering (overlays or texts changed); nothing when
    /// no window shows the cell.
    void Repaint() const;
    /// The graphic is visible and lies on the image or slice shown now, whatever the last paint
    /// drew. Delete, Cut and Copy take a selected graphic only then.
    static bool ShowsGraphic(const IGraphicObject& graphic);
    /// Removes measurements of the graphic overlay, which holds those of every image of the series:
    /// among those shown (ShowsGraphic), the selected ones (ID_DELETE_SELECTED) or those the last
    /// paint drew (ID_DELETE_CURRENT_IMAGE); or every one (ID_DELETE_CURRENT_SERIES,
    /// ID_DELETE_ALL); then the cell repaints. False, nothing done, without a graphic overlay.
    bool DeleteGraphics(CommandId which);
    /// The overlay of type OverlayReferenceLine exists and is a reference-line overlay.
    bool HasReferenceLineOverlay() const;
    /// With an image and a reference-line overlay holding its graphic: recomputes the lines, true
    /// when one changed. Otherwise false.
    bool UpdateReferenceLines();

    /// The render scene; empty only when a subclass made none.
    std::shared_ptr<VornDicomScene::SceneBase> GetScene() const { return m_scene; }
    /// Lives as long as the cell.
    const std::shared_ptr<GraphicSelectionInfo>& GetSelectionInfo() const { return m_selectionInfo; }
    /// The readout text as it stands.
    const std::string& GetPixelValueText() const { return m_pixelValueText; }

    /// The cell's key in its workflow control's cell map (its place in the layout); -1 until the
    /// control stores it.
    int m_index = -1;

protected:
    /// Builds the event that the selection info and the actions get for a point of this cell.
    CellMouseEvent MakeMouseEvent(const int& x, const int& y);

    // Declared in the reverse of their release order.
    std::shared_ptr<VornDicomScene::SceneBase> m_scene;
    std::map<int, std::shared_ptr<IAction>> m_actions;
    std::string m_pixelValueText;
    /// The window point of the last readout request, until the mouse leaves.
    int m_readoutX = 0;
    int m_readoutY = 0;
    bool m_hasReadoutPoint = false;
    std::shared_ptr<VornDicomCommon::IObserver> m_imageDelegate;
    std::vector<std::shared_ptr<IGraphicOverlay>> m_overlays;
    std::shared_ptr<GraphicSelectionInfo> m_selectionInfo;
};
