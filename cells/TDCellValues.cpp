// The 2D cell's corner-text values and its pixel readout.
#include "cells/TDCell.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cells/CellPseudoTag.h"
#include "cells/PixelValueFormat.h"
#include "cells/WindowLimit.h"
#include "dicomdata/records/DicomSUVCalculator.h"
#include "dicomdata/records/QevDicomImage.h"
#include "scene/Render2DImage.h"
#include "scene/Render2DScene.h"

using VornDicomArithmetic::Vector2D;

namespace
{

// The DICOM tags Window Center (0028,1050) and Window Width (0028,1051). GetTagNumber answers them
// from the scene's current window, so the corner text follows the user's changes.
constexpr std::uint16_t kWindowGroup = 0x0028;
constexpr std::uint16_t kWindowCenterElement = 0x1050;
constexpr std::uint16_t kWindowWidthElement = 0x1051;

// The formatting room of one readout line; snprintf never writes past it.
constexpr std::size_t kReadoutBufferSize = 200;

// index counts samples, not bytes: index 10 of a 16-bit type reads bytes 20 and 21. The bytes are
// taken in the machine's own order.
template <typename T>
T ReadSample(const unsigned char* pixels, std::size_t index)
{
    T value;
    std::memcpy(&value, pixels + index * sizeof(T), sizeof(T)); // the pixel data need not be aligned
    return value;
}

} // namespace

// Answers the image number itself and leaves other tags to the base class. Without a 2D scene
// every tag fails, including those the base class could answer.
bool TDCell::GetTagText(const std::uint16_t& group, const std::uint16_t& element, std::string& text,
                        std::string& prefix, std::string& suffix, std::string& format) const
{
    if (!m_scene2D)
        return false;
    if (group == CellPseudoTag::kGroup && element == CellPseudoTag::kImageNumber)
    {
        // The scene counts from 0 and the text from 1. Widening before the addition keeps it from
        // overflowing an int.
        text = std::to_string(static_cast<long long>(m_scene2D->GetImageIndex()) + 1);
        return true;
    }
    return Cell::GetTagText(group, element, text, prefix, suffix, format);
}

// Sorts the tag into zoom, window or window limit; anything else goes to the base class. The
// window and limit tags share the image check and the scene's window, and so are handled together
// further down.
bool TDCell::GetTagNumber(const std::uint16_t& group, const std::uint16_t& element, double& value,
                          std::string& prefix, std::string& suffix, std::string& format) const
{
    if (!m_scene2D)
        return false;
    const bool windowTag = group == kWindowGroup && (element == kWindowWidthElement || element == kWindowCenterElement);
    const bool limitTag = group == CellPseudoTag::kGroup &&
                          (element == CellPseudoTag::kWindowTop || element == CellPseudoTag::kWindowBottom);
    if (group == CellPseudoTag::kGroup && element == CellPseudoTag::kScale)
    {
        value = m_scene2D->GetZoomFactor();
        return true;
    }
    if (!windowTag && !limitTag)
        return Cell::GetTagNumber(group, element, value, prefix, suffix, format);

    const ImagePtr image = GetImage();
    // Colour images have no window to show, so the text is left out instead of showing a
    // meaningless number.
    if (!image || image->GetSamplesPerPixel() == 3)
        return false;
    double width = 0.0, center = 0.0;
    m_scene2D->GetWindow(width, center);
    if (windowTag)
    {
        value = element == kWindowWidthElement ? width : center;
        // The incoming format is passed on together with the width and the slope, so the number of
        // decimals can suit the range of values on screen.
        format = WindowFormat(format, width, image->GetRescaleSlope());
        return true;
    }

    return GetWindowLimitInDisplayUnits(*image, width, center, element == CellPseudoTag::kWindowTop, value, suffix);
}

// Turns a view point into the readout line. The result tells the caller whether to redraw: true
// for each point on the image, even if the text came out the same, and outside it only when an old
// text was cleared.
bool TDCell::UpdatePixelValueText(const int& x, const int& y)
{
    // The point is stored before any check, so it is remembered even when no image lies under it
    // now.
    m_readoutX = x;
    m_readoutY = y;
    m_hasReadoutPoint = true;
    const ImagePtr image = GetImage();
    const unsigned char* pixels = image ? image->GetPixelData() : nullptr;
    Vector2D pixel;
    int column = -1, row = -1;
    // The order matters: non-null pixels imply a non-null image, so the later terms may
    // dereference it. PixelShownAt then turns each coordinate into a column or row within the
    // image.
    const bool inside = pixels && WorldToImagePixel(*image, ViewToWorld(Vector2D(x, y)), pixel) &&
                        VornDicomScene::PixelShownAt(pixel.x, image->GetColumns(), column) &&
                        VornDicomScene::PixelShownAt(pixel.y, image->GetRows(), row);
    if (!inside)
    {
        // The point stays: paging may bring an image under it again.
        const bool changed = !m_pixelValueText.empty();
        m_pixelValueText.clear();
        return changed;
    }

    // Pixels lie row after row: row 2, column 3 in a 512-column image is index 1027. Both factors
    // are widened first, so a large image cannot overflow an int.
    const std::size_t index = static_cast<std::size_t>(row) * static_cast<std::size_t>(image->GetColumns()) +
                              static_cast<std::size_t>(column);
    const int samples = image->GetSamplesPerPixel();
    const int bits = image->GetBitsAllocated();
    const bool isSigned = image->GetPixelRepresentation() == 1;
    char buffer[kReadoutBufferSize];
    if (samples == 3)
    {
        // Three interleaved bytes make a pixel, so pixel 1027 starts at byte 3081. No rescale or
        // unit applies to colour.
        const unsigned char* rgb = pixels + 3 * index;
        std::snprintf(buffer, sizeof(buffer), "X: %d Y: %d R: %d G: %d B: %d", column, row, rgb[0], rgb[1], rgb[2]);
    }
    else
    {
        // Stays 0 for sample layouts not matched below, and then passes through the same
        // conversion as a stored value that was read.
        double v = 0.0;
        // The same bits read differently by sign: a byte 0xFF is -1 when signed and 255 when not.
        if (samples == 1 && bits == 8)
            v = isSigned ? static_cast<double>(ReadSample<std::int8_t>(pixels, index))
                         : static_cast<double>(ReadSample<std::uint8_t>(pixels, index));
        else if (samples == 1 && bits == 16)
            v = isSigned ? static_cast<double>(ReadSample<std::int16_t>(pixels, index))
                         : static_cast<double>(ReadSample<std::uint16_t>(pixels, index));
        else if (samples == 1 && bits == 32)
            v = isSigned ? static_cast<double>(ReadSample<std::int32_t>(pixels, index))
                         : static_cast<double>(ReadSample<std::uint32_t>(pixels, index));

        const std::string modality = image->GetModality();
        std::string unit;
        const std::shared_ptr<QevDatapackage::DicomSUVCalculator> calculator =
            modality == "PT" ? image->GetSUVCalculator() : nullptr;
        if (calculator)
        {
            // The calculator expects the stored value, so the rescale must not be applied before
            // this call.
            const float stored = static_cast<float>(v);
            const std::vector<float> display = calculator->ConvertToDisplayValues(&stored, 1);
            v = display.empty() ? 0.0 : display[0];
            unit = calculator->GetUnitText();
        }
        else
        {
            // Also a PT image whose series (and so its calculator) is gone: the rescaled value.
            v = image->GetRescaleIntercept() + image->GetRescaleSlope() * v;
            // Stored 1064 with slope 1 and intercept -1024 has become 40 here and reads "Val: 40.0
            // HU".
            if (modality == "CT")
                unit = "HU";
        }
        if (!unit.empty())
        {
            std::snprintf(buffer, sizeof(buffer), "X: %d Y: %d Val: %.1f %s", column, row, v, unit.c_str());
        }
        else
        {
            // The returned text becomes part of the printf format, so it must contain exactly one
            // conversion, and that one must take a double.
            const std::string format = "X: %d Y: %d Val: " + GetPixelValueFormat(image);
            std::snprintf(buffer, sizeof(buffer), format.c_str(), column, row, v);
        }
    }
    m_pixelValueText = buffer;
    return true;
}
