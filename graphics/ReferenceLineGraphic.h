#pragma once

#include <QRect>

#include <memory>

#include "foundation/Vector2D.h"
#include "graphics/GraphicObjectBase.h"

class IWorkFlowControl;

namespace QevDatapackage
{
class QevDicomImage;
}

/// Where the image plane of the window's active cell (the source) cuts this cell's image: up to
/// three lines, for the source's current image and, for a parallel stack of two or more images,
/// for its first and last images, each labelled with the image number. A cell shows no line of
/// its own series, of another Frame of Reference, of a plane within 20 degrees of its own, or
/// when it is the source. Lines are clipped to both images. Never hit-tested, never saved. UI
/// thread only.
class ReferenceLineGraphic : public GraphicObjectBase
{
public:
    using ImagePtr = std::shared_ptr<QevDatapackage::QevDicomImage>;

    struct ReferenceLine
    {
        /// Image number shown in the label (1-based); -1: no line.
        int index = -1;
        /// Ends in the cell's 2-D scene coordinates.
        VornDicomArithmetic::Vector2D first;
        VornDicomArithmetic::Vector2D second;
        /// The source image the line was computed from; drawn only while it is set and alive.
        std::weak_ptr<QevDatapackage::QevDicomImage> sourceImage;
    };

    ReferenceLineGraphic();
    ~ReferenceLineGraphic() override;

    /// Kept weakly; its active cell is the source.
    void SetWorkFlowControl(const std::shared_ptr<IWorkFlowControl>& control);
    /// The workflow control's active cell; empty when the control is gone.
    std::shared_ptr<Cell> GetSourceCell() const;
    /// Recomputes the three lines; true when any changed or was cleared.
    bool CalculateRefLine();
    /// Every line with a live source image loses it and gets index -1; true when any did.
    bool ClearLines();
    /// True without a source with an image, or when the source series' first and last images
    /// have the same plane normal (within 1e-6 per coordinate).
    bool IsParallelStack() const;
    /// Recomputes, then draws the lines that are set (all three for a parallel stack, else only
    /// the current one).
    bool Draw(QPainter& painter, const QRect& clientRect) override;

    const std::shared_ptr<ReferenceLine>& GetFirstLine() const { return m_firstLine; }
    const std::shared_ptr<ReferenceLine>& GetCurrentLine() const { return m_currentLine; }
    const std::shared_ptr<ReferenceLine>& GetLastLine() const { return m_lastLine; }

    /// Slides the 24 x 16 label `box` (placed left of A) along A-B until it lies inside the
    /// viewport `width` x `height`; left at the last step when it never does.
    static void PlaceLabel(const VornDicomArithmetic::Vector2D& a, const VornDicomArithmetic::Vector2D& b, int width,
                           int height, QRect& box);

    /// The segment where `source`'s plane cuts `image`, clipped to both images, in `image`'s 2-D
    /// scene coordinates; false when the planes do not meet on both images.
    static bool IntersectImages(const QevDatapackage::QevDicomImage& image, const QevDatapackage::QevDicomImage& source,
                                VornDicomArithmetic::Vector2D& first, VornDicomArithmetic::Vector2D& second);

private:
    void DrawReferenceLine(QPainter& painter, const VornDicomArithmetic::Vector2D& a,
                           const VornDicomArithmetic::Vector2D& b, const ReferenceLine& line,
                           const QRect& clientRect);

    std::weak_ptr<QevDatapackage::QevDicomImage> m_image;
    std::shared_ptr<ReferenceLine> m_firstLine;
    std::shared_ptr<ReferenceLine> m_currentLine;
    std::shared_ptr<ReferenceLine> m_lastLine;
    std::weak_ptr<IWorkFlowControl> m_workFlowControl;
};
