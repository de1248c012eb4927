#pragma once

#include <memory>

#include "cells/THDCell.h"

namespace VornDicomScene
{
class RenderVRScene;
}

/// The maximum-intensity projection of a 3D window (layout indexes 9 to 11), seen through the
/// scene's camera. Every interaction takes a copy of the camera, moves it and hands it back: pan
/// moves it sideways, zoom narrows it, the trackball orbits it about its focal point and the
/// in-plane rotation turns it about the viewing direction through the volume's projected centre.
class VRCell : public THDCell
{
public:
    /// The view's title (GetViewTitle).
    static constexpr const char* kViewTitle = "MIP";

    VRCell();
    ~VRCell() override;

    /// The camera moves opposite to the mouse, so the volume follows it.
    void Pan(const int& dx, const int& dy) override;
    /// The camera's view narrows by the factor; the zoom factor grows by it. Factors below 1e-7
    /// are ignored.
    void Zoom(const double& factor) override;
    /// Trackball: the camera orbits its focal point.
    void Rotate(const VornDicomArithmetic::Vector2D& from, const VornDicomArithmetic::Vector2D& to) override;
    /// The projection turns with the mouse about the volume's centre as seen on the screen.
    void RotateInPlane(const VornDicomArithmetic::Vector2D& from, const VornDicomArithmetic::Vector2D& to) override;
    /// The camera's view up and the view's left in patient space (not unit vectors); false
    /// without a main volume or before the view has a size (the camera is not fitted yet).
    bool GetViewOrientation(VornDicomArithmetic::Vector3D& up, VornDicomArithmetic::Vector3D& left) const override;
    /// 609 CT, 610 MR, 611 PT, none for other modalities; without a main volume the layout stays.
    void LoadImageTextLayout() override;
    /// The scene fits its home camera again when it is next fitted (orientation flag set, keep-view
    /// cleared); the camera is not touched here.
    void ResetOrientation() override;

    std::shared_ptr<VornDicomScene::RenderVRScene> GetVRScene() const { return m_sceneVR; }

    /// The corner-text layout resource for a modality; 0 for none.
    static int GetImageTextLayoutId(const std::string& modality);

protected:
    const char* GetViewTitle() const override;

private:
    std::shared_ptr<VornDicomScene::RenderVRScene> m_sceneVR;
};
