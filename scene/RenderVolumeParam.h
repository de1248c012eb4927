#pragma once

#include "foundation/Vector3D.h"
#include "scene/LinearWindow.h"
#include "scene/PixelView.h"

namespace VornDicomCommon
{
class StopRequest;
}

namespace VornDicomScene
{

class VolumeMaxima;

/// What a 3D scene hands to the volume kernels for one volume and one frame. All geometry is in
/// the volume's voxel index space: the point (x, y, z) lies x columns, y rows and z slices from the
/// centre of the first voxel, so voxel centres sit at whole coordinates.
struct RenderVolumeParam
{
    /// Columns, rows and slices.
    int dims[3] = {0, 0, 0};
    /// Voxel (x, y, z) is element x + columns * (y + rows * z), counted in 64 bits. Not owned: the
    /// scene holds the volume for the frame.
    const void* voxels = nullptr;
    /// One sample of 8 or 16 bits, signed or unsigned; a volume of another format is not drawn.
    PixelFormat format;
    /// 256 entries of 3 bytes (bytes 0, 1, 2 of a pixel); null: a grey ramp.
    const unsigned char* colorTable = nullptr;
    /// In stored voxel units.
    LinearWindow window = LinearWindow::FromStored(128.0, 256.0);
    /// Smallest and largest stored value of the volume; the ray kernels stop a ray once it has
    /// met the largest.
    double minValue = 0.0;
    double maxValue = 0.0;
    /// Slice kernels: the point seen by view pixel (0, 0). Ray kernels: the start of its ray.
    VornDicomArithmetic::Vector3D origin{0.0, 0.0, 0.0};
    /// From one view pixel to the next one to the right, and from one row to the next one down.
    VornDicomArithmetic::Vector3D xStep{0.0, 0.0, 0.0};
    VornDicomArithmetic::Vector3D yStep{0.0, 0.0, 0.0};
    /// Slice kernels: the unit normal of the slice. Ray kernels: the whole ray, near end to far end.
    VornDicomArithmetic::Vector3D direction{0.0, 0.0, 1.0};
    /// Slice kernels: samples averaged across the slab, one voxel apart along the normal (at least 1).
    double slabSamples = 1.0;
    /// Weight of this layer when it is blended over the layers before it.
    double blendRatio = 1.0;
    /// Bytes 0, 1, 2 of pixels that see no voxel.
    unsigned char background[3] = {0, 0, 0};
    /// Optional maxima of this very volume; with them the ray kernels skip what cannot change a
    /// pixel. Not owned.
    const VolumeMaxima* maxima = nullptr;
    /// Optional; the ray kernels ask it before each tile or band of rays and, once it is
    /// requested, leave the pixels of the rest as they were. Not owned.
    const VornDicomCommon::StopRequest* stop = nullptr;
};

} // namespace VornDicomScene
