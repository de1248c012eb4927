/*
 * Draws one image as a small square preview. The corners of the fitted quad are carried back into
 * image pixels to give a start point and two steps, the modality decides how the window is found,
 * and both go with the default palette to the 2D drawing in one parameter block. The checks that
 * can fail come before anything is drawn.
 */
#include "scene/RenderThumbnail.h"

#include <vector>

#include "dicomdata/records/DicomSUVCalculator.h"
#include "dicomdata/records/QevDicomImage.h"
#include "scene/ImageDrawing2D.h"
#include "scene/LinearWindow.h"
#include "scene/Render2DScene.h"

namespace VornDicomScene
{

using VornDicomArithmetic::Matrix3x3;
using VornDicomArithmetic::Vector2D;

bool RenderThumbnail(const std::shared_ptr<QevDatapackage::QevDicomImage>& image, unsigned char* destination)
{
    if (!image || !image->GetPixelData() || !destination)
        return false;
    const Matrix3x3 imageMatrix = image->GetImageMatrix();
    // The quad is brought into pixel coordinates through the inverse below, which a singular
    // matrix does not have.
    if (!imageMatrix.IsInvertible())
        return false;

    const Quad2D quad = FitImageToViewport(image, kThumbnailSize, kThumbnailSize);
    const Matrix3x3 toPixels = imageMatrix.Inverse();
    const Vector2D p0 = toPixels.TransformPoint(quad.origin);
    const Vector2D p1 = toPixels.TransformPoint(quad.xEnd);
    const Vector2D p3 = toPixels.TransformPoint(quad.yEnd);
    // A quad edge that spans 190 image pixels gives a step of 2, so the first sample lies 1 pixel
    // in from that edge.
    const Vector2D xStep = (p1 - p0) * (1.0 / kThumbnailSize);
    const Vector2D yStep = (p3 - p0) * (1.0 / kThumbnailSize);
    // Each thumbnail pixel shows the image at its centre, as the 2D scene does.
    const Vector2D start = p0 + (xStep + yStep) * 0.5;

    LinearWindow window;
    if (image->GetModality() != "PT")
    {
        double width = 0.0, center = 0.0;
        image->GetDefaultWindow(width, center);
        // The default window is in rescaled units, so slope and intercept go along to relate it to
        // stored values.
        window = LinearWindow::FromRescaled(width, center, image->GetRescaleSlope(), image->GetRescaleIntercept());
    }
    else
    {
        // The stored values that show at the top and at the bottom of the window.
        double top = 0.0, bottom = 0.0;
        const std::shared_ptr<QevDatapackage::DicomSUVCalculator> calculator = image->GetSUVCalculator();
        if (calculator && calculator->core && calculator->core->CheckSUVType(VornDicomCommon::BW))
        {
            // SUV 10 and SUV 0.
            const float suv[2] = {10.0f, 0.0f};
            const std::vector<float> stored = calculator->ConvertToStoredValuesAs(QevDatapackage::SUVDisplayBW, suv);
            // Entries missing from the result count as 0, so an empty one gives a window of width
            // 0 about 0.
            top = stored.size() > 0 ? stored[0] : 0.0;
            bottom = stored.size() > 1 ? stored[1] : 0.0;
        }
        else
        {
            // The whole stored range; with a negative slope the stored maximum shows lowest.
            const bool negative = image->GetRescaleSlope() < 0.0;
            top = negative ? image->GetMinValue() : image->GetMaxValue();
            bottom = negative ? image->GetMaxValue() : image->GetMinValue();
        }
        // Top 100 and bottom 20 give centre 60 and width 80. Top 0 and bottom 100, from a negative
        // slope, give width 100 about -50 on negated values: stored 0 lands on the upper end,
        // stored 100 on the lower.
        if (top >= bottom)
            window = LinearWindow::FromStored((top + bottom) / 2.0, top - bottom);
        else // the same window on the negated stored values: falling
            window = LinearWindow::FromRescaled(bottom - top, -(top + bottom) / 2.0, -1.0, 0.0);
    }

    Render2DParam param;
    param.colorTable = image->GetDefaultPalette();
    param.window = window;
    param.start = start;
    param.xStep = xStep;
    param.yStep = yStep;
    DrawImage2D(*image, param, PixelView::Packed(PixelFormat::Bgra32(), kThumbnailSize, kThumbnailSize, destination),
                true);
    return true;
}

} // namespace VornDicomScene
