#pragma once

#include <memory>

#include "cells/THDCell.h"
#include "foundation/Camera.h"
#include "foundation/Matrix4x4.h"

namespace VornDicomScene
{
class RenderMPRScene;
}

/// One multiplanar slice of a 3D window (layout indexes 0 to 8). The slice is the scene's base
/// plane moved by its plane transform T; every interaction of the cell and every move the 3D
/// window makes (TranslatePlane, RotatePlane) composes one matrix in front of T. The initial
/// direction follows the cell's index (GetPlaneType): axial, coronal (head up) or sagittal (head
/// up, front to the left). Measurements on it are in the world of the scene, its orientation and
/// spacing in patient millimetres.
class MPRCell : public THDCell
{
public:
    /// The view's title (GetViewTitle).
    static constexpr const char* kViewTitle = "MPR";

    MPRCell();
    ~MPRCell() override;

    /// The slice slides opposite to the mouse, so the image follows it.
    void Pan(const int& dx, const int& dy) override;
    /// The slice shrinks by the factor about its centre; the zoom factor grows by it. Factors
    /// below 1e-7 are ignored.
    void Zoom(const double& factor) override;
    /// Trackball rotation of the slice about its centre.
    void Rotate(const VornDicomArithmetic::Vector2D& from, const VornDicomArithmetic::Vector2D& to) override;
    /// Turns the slice about its normal through its centre, so the image turns with the mouse.
    void RotateInPlane(const VornDicomArithmetic::Vector2D& from, const VornDicomArithmetic::Vector2D& to) override;
    /// The slice's edges in patient mm towards the view's top and left (not unit vectors); false
    /// without a main volume or before the view has a size.
    bool GetViewOrientation(VornDicomArithmetic::Vector3D& up, VornDicomArithmetic::Vector3D& left) const override;
    /// Patient mm per view pixel; false without a main volume or before the view has a size.
    bool GetPixelSpacing(double& x, double& y) const override;
    /// The plane type of the cell's index.
    int GetPlaneType() const override;
    /// Within 1e-7 of the slice's plane.
    bool IsOnShownSlice(const std::vector<VornDicomArithmetic::Vector3D>& points) const override;
    /// GetPlaneCentre and GetPlaneNormal.
    bool GetSlicePlane(VornDicomArithmetic::Vector3D& centre, VornDicomArithmetic::Vector3D& normal) const override;
    /// 608 with a fusion volume, else 605 CT, 606 MR, 607 PT, none for other modalities.
    void LoadImageTextLayout() override;
    /// The slice directions of the cell's plane type, refitted to the volume and the view.
    void ResetOrientation() override;

    /// Unit normal of the shown slice in the world; (1, 0, 0) without a scene.
    VornDicomArithmetic::Vector3D GetPlaneNormal() const;
    /// Centre of the shown slice; (1, 0, 0) without a scene.
    VornDicomArithmetic::Vector3D GetPlaneCentre() const;
    /// A camera that looks at the slice as the view does; a default camera without a scene.
    VornDicomArithmetic::Camera GetCamera() const;
    /// The slice's corners (origin, end of the first edge, opposite, end of the second); untouched
    /// without a scene.
    void GetPlane(VornDicomArithmetic::Vector3D (&corners)[4]) const;
    /// T := Tr(offset) T.
    void TranslatePlane(const VornDicomArithmetic::Vector3D& offset);
    /// T := Tr(centre) R(angle, axis) Tr(-centre) T.
    void RotatePlane(const VornDicomArithmetic::Vector3D& centre, double angle, const VornDicomArithmetic::Vector3D& axis);

    std::shared_ptr<VornDicomScene::RenderMPRScene> GetMPRScene() const { return m_sceneMPR; }

    /// The unit world directions along the view's x and y with which a plane type starts for the
    /// volume: axial patient left and posterior, coronal left and feet, sagittal posterior and
    /// feet. False when the volume's placement cannot be inverted.
    static bool GetInitialDirections(int planeType, const QevDatapackage::QevDicomImage3D& volume,
                                     VornDicomArithmetic::Vector3D& first, VornDicomArithmetic::Vector3D& second);
    /// The corner-text layout resource for a modality, or for a fused slice; 0 for none.
    static int GetImageTextLayoutId(const std::string& modality, bool fused);

protected:
    const char* GetViewTitle() const override;

private:
    /// T := m T; the scene refuses a singular result.
    bool ApplyTransform(const VornDicomArithmetic::Matrix4x4& m);
    /// m about the slice's centre: Tr(c) m Tr(-c).
    bool ApplyAboutCentre(const VornDicomArithmetic::Matrix4x4& m);

    std::shared_ptr<VornDicomScene::RenderMPRScene> m_sceneMPR;
};
