#pragma once

#include <array>
#include <memory>
#include <vector>

#include "foundation/Matrix3x3.h"
#include "foundation/Vector2D.h"
#include "scene/Quad2D.h"
#include "scene/SceneBase.h"

namespace QevDatapackage
{
class QevDicomImage;
class QevDicomSeries;
} // namespace QevDatapackage

namespace VornDicomScene
{

/// The scene of a 2-D cell: one image of a series (at the image index the cell chooses) through a
/// window, a colour table and a 2-D view transform, drawn in world coordinates (the image centred
/// on 0, its longer physical side 1 long). The image quad is the part of the world that the central
/// min(width, height) square of the view shows; the view transform maps quad points to the world
/// points shown there.
///
/// Setters lock the scene mutex; getters and the geometry conversions take no lock and belong to
/// the UI thread, which is the only writer.
class Render2DScene : public SceneBase
{
public:
    static constexpr double kDefaultWindowWidth = 400.0;
    static constexpr double kDefaultWindowCenter = 30.0;

    Render2DScene();
    ~Render2DScene() override;

    /// A 768-byte table, copied; null falls back to the image's default palette. Always true.
    bool SetColorTable(const unsigned char* table) override;
    const unsigned char* GetColorTable() const override;
    /// From now on every image is drawn with this window (rescaled units). Always true.
    bool SetWindow(const double& width, const double& center) override;
    /// The window set by SetWindow; before that, the default window of the image at the image
    /// index. False (outputs untouched) without series, image or pixel data.
    bool GetWindow(double& width, double& center) const override;

    /// Keeps a weak reference and fits the image quad; index, window, table and transform stay.
    void SetSeries(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series);
    std::shared_ptr<QevDatapackage::QevDicomSeries> GetSeries() const;
    int GetImageIndex() const;
    void SetImageIndex(int index);
    Quad2D GetImageQuad() const;
    VornDicomArithmetic::Matrix3x3 GetViewTransform() const;

    void ResetTransform();
    /// Refuses (false, transform kept) a matrix that is not invertible.
    bool SetTransform(const VornDicomArithmetic::Matrix3x3& transform);
    /// Makes the view show the parallelogram of corners 0, 1 and 3 (GetCorners order) and sets the
    /// zoom factor. Refuses (false, nothing changed) an x edge shorter than 1e-7.
    bool SetTransformFromQuad(const std::array<VornDicomArithmetic::Vector2D, 4>& corners);
    /// The world point shown at a view point (x right, y down; may be fractional). Whole view
    /// coordinates are pixel centres, as the mouse gives them: view pixel (x, y) shows, and the
    /// render samples there, ViewToWorld(x, y).
    VornDicomArithmetic::Vector2D ViewToWorld(const VornDicomArithmetic::Vector2D& viewPoint) const;
    /// The view point at which a world point shows, where graphics draw it; inverts ViewToWorld
    /// for rotations with uniform scale, translation and mirroring.
    VornDicomArithmetic::Vector2D WorldToView(const VornDicomArithmetic::Vector2D& worldPoint) const;
    /// The world point shown at the centre of the view, view point ((width - 1) / 2,
    /// (height - 1) / 2).
    VornDicomArithmetic::Vector2D GetImageCenter() const;

protected:
    bool Render_i() override;
    void Reset_i() override;
    void FitToView() override;

private:
    int m_imageIndex = 0;
    bool m_userWindow = false;
    double m_windowWidth = kDefaultWindowWidth;
    double m_windowCenter = kDefaultWindowCenter;
    Quad2D m_imageQuad;
    VornDicomArithmetic::Matrix3x3 m_viewTransform;
    std::vector<unsigned char> m_colorTable; // empty: none
    std::weak_ptr<QevDatapackage::QevDicomSeries> m_series;
};

/// The square of the world that shows the whole image as large as a width x height view allows
/// (the view's aspect taken as (width - 1) / (height - 1)).
Quad2D FitImageToViewport(const std::shared_ptr<QevDatapackage::QevDicomImage>& image, int width, int height);

} // namespace VornDicomScene
