#pragma once

#include <array>

#include "foundation/Vector2D.h"

namespace VornDicomScene
{

/// A parallelogram of the 2-D world: origin, end of the x edge, end of the y edge.
struct Quad2D
{
    Quad2D() = default;
    Quad2D(const VornDicomArithmetic::Vector2D& originPoint, const VornDicomArithmetic::Vector2D& xEndPoint,
           const VornDicomArithmetic::Vector2D& yEndPoint)
        : origin(originPoint)
        , xEnd(xEndPoint)
        , yEnd(yEndPoint)
    {
    }

    /// Origin, x end, x end + y end - origin, y end.
    std::array<VornDicomArithmetic::Vector2D, 4> GetCorners() const
    {
        return {origin, xEnd, xEnd + yEnd - origin, yEnd};
    }

    VornDicomArithmetic::Vector2D GetCenter() const { return origin + ((xEnd - origin) + (yEnd - origin)) * 0.5; }

    VornDicomArithmetic::Vector2D origin{-0.5, -0.5};
    VornDicomArithmetic::Vector2D xEnd{0.5, -0.5};
    VornDicomArithmetic::Vector2D yEnd{-0.5, 0.5};
};

} // namespace VornDicomScene
