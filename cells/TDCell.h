#pragma once

#include <array>
#include <memory>

#include "cells/Cell.h"
#include "cells/CommandIds.h"
#include "foundation/Matrix3x3.h"

namespace VornDicomScene
{
class Render2DScene;
}

/// The 2D cell: one image of one series through a Render2DScene, with window, colour table and a
/// 3x3 view transform V (pan, zoom, rotation in the plane; no flip). Converts points between the
/// cell window (view), the scene's 2-D world, image pixels and patient space, picks the
/// corner-text layout by modality, answers the 2D corner-text values and the pixel readout, and
/// synchronises slice, view and window with another cell.
///
/// The cell never renders: its callers change it and then ask the scene to render. UI thread
/// only; the cell takes the scene mutex where it writes scene fields directly.
class TDCell : public Cell
{
public:
    /// The "Default Color" entry: no colour table, the image's own grey scale.
    static constexpr int kDefaultColorTableId = ID_DEFAULT_COLOR;

    /// Makes and initialises the scene (the first scene of the process starts the render thread).
    TDCell();
    ~TDCell() override;

    SeriesPtr GetSeries() const override;
    /// The series' image at the scene's image index; empty without one.
    ImagePtr GetImage() const override;
    /// V := T(a - b) V with a, b the world points at view (0, 0) and (dx, dy).
    void Pan(const int& dx, const int& dy) override;
    /// V := T(c) S(1/f) T(-c) V about the view centre c; the zoom factor is multiplied by f.
    void Zoom(const double& factor) override;
    /// Centres the image and sets zoom 1; a rotation stays.
    void FitWindow() override;
    /// Zoom 1 and the identity view transform.
    void ResetView() override;
    /// Turns the image about the view centre by the angle the drag sweeps around it.
    void RotateInPlane(const VornDicomArithmetic::Vector2D& from, const VornDicomArithmetic::Vector2D& to) override;
    /// False without an image, without orientation, or before the scene has a size.
    bool GetViewOrientation(VornDicomArithmetic::Vector3D& up, VornDicomArithmetic::Vector3D& left) const override;
    /// False without an image with valid geometry, or while a scene side is 0.
    bool GetPixelSpacing(double& x, double& y) const override;
    /// No range check: an index outside the series leaves the cell without image. A readout on
    /// screen follows to the new image.
    void SetImageIndex(const int& index) override;
    /// The series grew: a cell that has not shown an image with pixels yet moves to the nearest
    /// one that has, with its default window. True when it moved (the caller renders).
    bool ShowFirstImageWithPixels() override;
    int GetImageIndex() const override;
    int GetImageCount() const override;
    /// The scene's window: the one set, else the current image's own; untouched when none.
    void GetWindowLevel(double& width, double& center) const override;
    void SetWindowLevel(const double& width, const double& center) override;
    void SetColorTable(const unsigned char* table) override;
    const unsigned char* GetColorTable() const override;
    /// The image pixel under a view point and its value, e.g. "X: 10 Y: 20 Val: 0.0 HU"; empty
    /// outside the image. True when the text changed.
    bool UpdatePixelValueText(const int& x, const int& y) override;
    /// Adds (0073,100B) "Image Number".
    bool GetTagText(const std::uint16_t& group, const std::uint16_t& element, std::string& text,
                    std::string& prefix, std::string& suffix, std::string& format) const override;
    /// Adds the window on screen (0028,1051)/(0028,1050), the zoom (0073,1001) and the window's
    /// top and bottom in PET display units (0073,100C)/(0073,100D) with the unit as suffix.
    bool GetTagNumber(const std::uint16_t& group, const std::uint16_t& element, double& value,
                      std::string& prefix, std::string& suffix, std::string& format) const override;

    /// Gives the corner-text overlay the layout of the series' modality (CT, MG, PT, MR or any
    /// other; exact, case-sensitive).
    virtual void LoadImageTextLayout(const SeriesPtr& series);

    /// Shows the series from its first image with pixels: layout, scene reset keeping its size,
    /// identity view fitted, default window for grey-scale images, no colour table, measurements
    /// and readout cleared. The caller renders.
    void SetSeries(const SeriesPtr& series) override;
    /// V := T(v) V (world units).
    void Translate(const VornDicomArithmetic::Vector2D& v) override;
    /// The world point at the centre of the view; (0, 0) without a scene.
    VornDicomArithmetic::Vector2D GetImageCentre() const override;
    /// The image quad's row and column edges through V, normalised; false without a scene or with a
    /// degenerate edge.
    bool GetScreenAxes(VornDicomArithmetic::Vector2D& first, VornDicomArithmetic::Vector2D& second) const override;
    /// A rotation about the image centre (RotateInPlane) by the angle from the row edge's screen
    /// direction to `direction`, when it exceeds 1e-15 rad and `direction` is not zero.
    bool RotateScreenAxisTo(const VornDicomArithmetic::Vector2D& direction) override;
    /// (0, 0) without a scene.
    VornDicomArithmetic::Vector2D ViewToWorld(const VornDicomArithmetic::Vector2D& viewPoint) const;
    VornDicomArithmetic::Vector2D WorldToView(const VornDicomArithmetic::Vector2D& worldPoint) const;
    /// Through ViewToWorld; always answers.
    bool ViewToMeasurement(const VornDicomArithmetic::Vector2D& viewPoint,
                           VornDicomArithmetic::Vector3D& point) const override;
    bool MeasurementToView(const VornDicomArithmetic::Vector3D& point,
                           VornDicomArithmetic::Vector2D& viewPoint) const override;
    /// False without an image.
    bool IsOnShownSlice(const std::vector<VornDicomArithmetic::Vector3D>& points) const override;
    /// Through the shown image's pixels; false without an image with valid geometry.
    bool MeasurementToPatient(const std::vector<VornDicomArithmetic::Vector3D>& points,
                              std::vector<VornDicomArithmetic::Vector3D>& patient) const override;
    /// GetImage.
    ImagePtr GetMeasuredImage() const override;
    /// Image pixel (column, row) of a world point; false when the image matrix is singular.
    static bool WorldToImagePixel(const QevDatapackage::QevDicomImage& image,
                                  const VornDicomArithmetic::Vector2D& worldPoint,
                                  VornDicomArithmetic::Vector2D& pixel);
    /// Patient point of a view point on the shown image; false without an image or with a
    /// singular image matrix.
    bool ViewToPatient(const VornDicomArithmetic::Vector2D& viewPoint, VornDicomArithmetic::Vector3D& patient) const;
    /// View point of a patient point projected onto the shown image's plane; false without an
    /// image or with a singular pixel-to-patient matrix.
    bool PatientToView(const VornDicomArithmetic::Vector3D& patient, VornDicomArithmetic::Vector2D& viewPoint) const;

    /// Moves to the image of this series nearest to the source image's plane (same Frame of
    /// Reference, parallel planes, at least 2 images on each side); true when the index changed.
    bool SynchronizeSlice(const std::shared_ptr<Cell>& source) override;
    /// Puts the source's view centre (in patient space, within this plane) at this view's centre
    /// and takes its zoom; true when the view moved or was zoomed. The source must show its view
    /// corners in patient space (another 2D cell).
    bool SynchronizeView(const std::shared_ptr<Cell>& source) override;
    /// Takes the source's window (through display units for PT); true when the window changed.
    bool SynchronizeWindowLevel(const std::shared_ptr<Cell>& source) override;
    /// Shows the source's view moved into this plane; true when the view changed. Nothing unless
    /// CanSynchronizeView accepts the source.
    bool SynchronizeOrientation(const std::shared_ptr<Cell>& source) override;
    bool CanSynchronizeSlice(const std::shared_ptr<Cell>& source) const;
    bool CanSynchronizeView(const std::shared_ptr<Cell>& source) const;
    bool CanSynchronizeWindowLevel(const std::shared_ptr<Cell>& source) const;
    /// The image quad's corners (origin, x end, opposite, y end) through V into patient space;
    /// false, corners untouched, without an image or with a singular image matrix.
    bool GetViewCornersInPatient(std::array<VornDicomArithmetic::Vector3D, 4>& corners) const override;
    /// Rebuilds V (and the zoom factor) so that the view shows the patient-space corners; false,
    /// nothing changed, without an image, with a singular matrix or a degenerate quad.
    bool SetViewFromPatientCorners(const std::array<VornDicomArithmetic::Vector3D, 4>& corners);

    /// The scene as the 2-D scene it is; empty without one.
    std::shared_ptr<VornDicomScene::Render2DScene> Get2DScene() const;
    /// The corner-text layout resource for a modality.
    static int GetImageTextLayoutId(const std::string& modality);

    /// Id of the colour table last applied through the 2D workflow control ("Default Color" or one
    /// of the XML tables); written and read only by that control.
    int m_colorTableId = kDefaultColorTableId;

private:
    /// V := m V through the scene, which refuses a singular result.
    bool ApplyTransform(const VornDicomArithmetic::Matrix3x3& m);
    /// Patient points of view (0, 0), (w, 0) and (0, h); false without a usable image or size.
    bool GetViewEdgesInPatient(VornDicomArithmetic::Vector3D& p00, VornDicomArithmetic::Vector3D& pw0,
                               VornDicomArithmetic::Vector3D& p0h, int& width, int& height) const;

    /// The default window of a grey image with pixels, when a rule or the image gives a sound one.
    void ApplyDefaultWindow(const ImagePtr& image);

    std::shared_ptr<VornDicomScene::Render2DScene> m_scene2D;
    /// Whether the cell has shown an image with pixels since its series was set.
    bool m_shownPixels = false;
};
