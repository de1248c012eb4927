#include "scene/RenderThumbnail.h"

#include <vector>

#include "dicomdata/DicomSUVCalculator.h"
#include "dicomdata/QevDicomImage.h"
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
    if (!imageMatrix.IsInvertible())
        return false;

    const Quad2D quad = FitImageToViewport(image, kThumbnailSize, kThumbnailSize);
    const Matrix3x3 toPixels = imageMatrix.Inverse();
    const Vector2D p0 = toPixels.TransformPoint(quad.origin);
    const Vector2D p1 = toPixels.TransformPoint(quad.xEnd);
    const Vector2D p3 = toPixels.TransformPoint(quad.yEnd);
    const Vector2D xStep = (p1 - p0) * (1.0 / kThumbnailSize);
    const Vector2D yStep = (p3 - p0) * (1.0 / kThumbnailSize);

    StoredWindow2D window;
    if (image->GetModality() != "PT")
    {
        double width = 0.0, center = 0.0;
        image->GetDefaultWindow(width, center);
        WindowToStoredUnits(width, center, image->GetRescaleSlope(), image->GetRescaleIntercept(), window.width,
                            window.center);
    }
    else
    {
        const std::shared_ptr<QevDatapackage::DicomSUVCalculator> calculator = image->GetSUVCalculator();
        if (calculator && calculator->core && calculator->core->CheckSUVType(VornDicomCommon::BW))
        {
            // The stored values that show as SUV 10 and SUV 0.
            const float suv[2] = {10.0f, 0.0f};
            const std::vector<float> stored = calculator->ConvertToStoredValuesAs(QevDatapackage::SUVDisplayBW, suv);
            const double high = stored.size() > 0 ? stored[0] : 0.0;
            const double low = stored.size() > 1 ? stored[1] : 0.0;
            window.center = (high + low) / 2.0;
            window.width = high - low;
        }
        else
        {
            window.width = image->GetMaxValue() - image->GetMinValue();
            window.center = (image->GetMaxValue() + image->GetMinValue()) / 2.0;
        }
    }

    DrawImage2D(*image, image->GetDefaultPalette(), window, p0, xStep, yStep, kThumbnailSize, kThumbnailSize,
                destination, true);
    return true;
}

} // namespace VornDicomScene
