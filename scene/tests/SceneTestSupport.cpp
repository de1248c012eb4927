/*
 * Gives the scene tests an independent expected value for windowed pixels, and a colour table
 * whose 256 three-byte entries are all distinct.
 */
#include "scene/tests/SceneTestSupport.h"

namespace SceneTest
{

double DicomWindow(double value, double width, double center)
{
    // The linear function needs widths of at least 1; a narrower window is taken exactly.
    if (width > 0.0 && width < 1.0)
    {
        if (value <= center - width / 2)
            return 0.0;
        if (value > center + width / 2)
            return 255.0;
        return ((value - center) / width + 0.5) * 255.0;
    }
    if (value <= center - 0.5 - (width - 1) / 2)
        return 0.0;
    if (value > center - 0.5 + (width - 1) / 2)
        return 255.0;
    // A finite value never divides by zero here: at width 1 both conditions above meet at center -
    // 0.5, so one of them returns.
    return ((value - (center - 0.5)) / (width - 1) + 0.5) * 255.0;
}

std::vector<unsigned char> RampTable()
{
    std::vector<unsigned char> t(768);
    for (int k = 0; k < 256; ++k)
    {
        t[3 * k] = static_cast<unsigned char>(k);
        t[3 * k + 1] = static_cast<unsigned char>(255 - k);
        t[3 * k + 2] = static_cast<unsigned char>((k * 7) & 255);
    }
    return t;
}

} // namespace SceneTest
