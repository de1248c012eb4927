#pragma once

#include "graphics/DynamicGraphicBase.h"

namespace QevDatapackage
{
class QevDicomImage;
class QevDicomImage3D;
}

/// A one-point probe: a small cross at a point of the image that reads the rescaled pixel value
/// under it and the point's patient position. It jumps to the pointer when moved or dragged and
/// shows no handle box. UI thread only.
class PixelLensGraphic : public DynamicGraphicBase
{
public:
    /// Arms of the cross reach this far from the point, leaving kGap free around it.
    static constexpr double kReach = 9.0;
    static constexpr double kGap = 2.0;

    PixelLensGraphic();
    ~PixelLensGraphic() override;

    /// The lens goes to the pointer, whichever handle was grabbed; false for a step under 1e-5
    /// image units.
    bool DragHandle(const int& handle, const int& previousX, const int& previousY, const int& currentX,
                    const int& currentY) override;
    /// Closer to the point than the hit tolerance.
    bool IsOnShape(const int& x, const int& y) const override;
    bool DrawHandles(QPainter& painter, const QRect& clientRect) override;
    bool DrawShape(QPainter& painter, const QRect& clientRect) override;
    std::string GetClassName() const override;

    /// Sets (or moves) the point; MovePoint and ReleasePoint do the same.
    void AddPoint(const VornDicomArithmetic::Vector2D& point) override;
    void MovePoint(const VornDicomArithmetic::Vector2D& point) override;
    void ReleasePoint(const VornDicomArithmetic::Vector2D& point) override;
    void FinishPoints(const VornDicomArithmetic::Vector2D& point) override;
    /// The cross's square.
    bool GetLabelBounds(VornDicomArithmetic::Vector2D& minimum, VornDicomArithmetic::Vector2D& maximum) const override;
    /// ResultPixel on the current 2D image: patient x, y, z of the point itself and the value of
    /// the pixel it rounds to. Not valid outside the image or on an image whose grey values are
    /// not 8, 16 or 32 bits; no result on a colour image or one without pixel spacing. On a 3D
    /// cell one result for the main volume and one for the fusion volume, each read from its own
    /// voxels.
    bool Measure() override;

private:
    bool MeasureImage(const std::shared_ptr<QevDatapackage::QevDicomImage>& image);
    /// The voxel the point rounds to; not valid outside the volume.
    void MeasureVolume(const std::shared_ptr<QevDatapackage::QevDicomImage3D>& volume);
};
