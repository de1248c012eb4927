#include "scene/tests/SceneTestSupport.h"

namespace SceneTest
{

double DicomWindow(double value, double width, double center)
{
    if (value <= center - 0.5 - (width - 1) / 2)
        return 0.0;
    if (value > center - 0.5 + (width - 1) / 2)
        return 255.0;
    return ((value - (center - 0.5)) / (width - 1) + 0.5) * 255.0;
}

} // namespace SceneTest
