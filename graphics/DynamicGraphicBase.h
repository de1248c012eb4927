#pragma once

#include <map>
#include <memory>
#include <vector>

#include "foundation/Vector2D.h"
#include "foundation/Vector3D.h"
#include "graphics/GraphicObjectBase.h"
#include "graphics/ROIResult.h"

class Cell;

namespace QevDatapackage
{
class QevDicomImageBase;
}

/// A measurement shape that the user builds point by point. Its points are kept in image space
/// (in a 2D cell the point of the 2-D scene with z = the instance number of the image it was set
/// on; in a 3D cell a point of the scene's world, the main volume's model space), so it stays on
/// its image or slice while the view pans, zooms, rotates or pages; their client pixels are
/// recomputed at every paint. It keeps one result per image (or volume) it was measured on. UI
/// thread only.
class DynamicGraphicBase : public GraphicObjectBase
{
public:
    using ImageKey = std::shared_ptr<QevDatapackage::QevDicomImageBase>;
    using ResultMap = std::map<ImageKey, ROIResult>;

    DynamicGraphicBase();
    ~DynamicGraphicBase() override;

    /// Refreshes the screen points first; a shape off the current image or without points is not
    /// drawn.
    bool Draw(QPainter& painter, const QRect& clientRect) override;
    /// Every point lies on what the cell shows (Cell::IsOnShownSlice); false without cell.
    bool IsOnCurrentImage() const override;
    std::vector<VornDicomArithmetic::Vector2D> GetHandlePoints() const override;
    /// Selected colour while not finished or selected, highlight while moving or hovered, else
    /// normal.
    ColorRef GetColor() const override;
    /// "PointList" of "Point" elements with "X" and "Y" as fractions of the smaller viewport side
    /// around the viewport centre; false without cell, points or a laid-out viewport.
    bool SaveGeometry(tinyxml2::XMLElement* element) override;
    /// Appends the points of the first "PointList" (mapped onto the owning cell's viewport and its
    /// current image), then measures; false without cell, list or a laid-out viewport.
    bool LoadGeometry(const tinyxml2::XMLElement* element) override;

    // The creating action's steps, screen points in client pixels.
    virtual void AddPoint(const VornDicomArithmetic::Vector2D& point) = 0;
    virtual void MovePoint(const VornDicomArithmetic::Vector2D& point) = 0;
    virtual void ReleasePoint(const VornDicomArithmetic::Vector2D& point) = 0;
    virtual void FinishPoints(const VornDicomArithmetic::Vector2D& point) = 0;
    /// One point, or at least two points that are not all the same (beyond 1e-7).
    virtual bool IsValid() const;
    virtual bool SetFinished(const bool& finished);
    virtual bool IsFinished() const;
    virtual ResultMap GetResults() const;
    /// Where a label connector may attach (client pixels); the screen points in the base.
    virtual std::vector<VornDicomArithmetic::Vector2D> GetAnchorPoints() const;
    /// Box next to which a docked label sits; false (outputs untouched) without screen points.
    virtual bool GetLabelBounds(VornDicomArithmetic::Vector2D& minimum, VornDicomArithmetic::Vector2D& maximum) const;
    virtual ColorRef GetLabelColor() const;
    /// Maps every image point to client pixels; false without image points.
    virtual bool UpdateScreenPoints();
    /// Rebuilds the results; shapes override it.
    virtual bool Measure();

    /// Client pixels of an image point; (0, 1) without a cell that maps measurement points.
    VornDicomArithmetic::Vector2D ImageToScreen(const VornDicomArithmetic::Vector3D& imagePoint) const;
    /// Image point of a client pixel; (0, 1, 0) without a cell that maps measurement points. In a
    /// 2D cell that shows no image, z is NaN, so the point belongs to no image.
    VornDicomArithmetic::Vector3D ScreenToImage(const VornDicomArithmetic::Vector2D& screenPoint) const;

    /// Image points as stored.
    const std::vector<VornDicomArithmetic::Vector3D>& GetImagePoints() const { return m_imagePoints; }
    /// Screen points of the last paint (or UpdateScreenPoints).
    const std::vector<VornDicomArithmetic::Vector2D>& GetScreenPoints() const { return m_screenPoints; }

    /// The images or volumes a result in the cell is kept for: its measured image, else its
    /// volumes, the main one first.
    static std::vector<ImageKey> GetMeasuredKeys(const Cell& cell);

protected:
    /// Keeps the result for every key of the cell: a 3D cell measures once, in patient space, so
    /// the main volume and a fusion volume get the same result.
    void StoreResult(const Cell& cell, const ROIResult& result);

    bool m_finished = false;
    std::vector<VornDicomArithmetic::Vector3D> m_imagePoints;
    std::vector<VornDicomArithmetic::Vector2D> m_screenPoints;
    ResultMap m_results;
};
