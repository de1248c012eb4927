#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scene/PixelView.h"

namespace QevDatapackage
{
class QevDicomImage3D;
}

namespace VornDicomCommon
{
class StopRequest;
}

namespace VornDicomScene
{

struct RenderVolumeParam;

/// Upper bounds of a volume's voxels that let the ray kernels skip samples that cannot change a
/// pixel: the largest voxel of every brick of 16 x 16 x 16 base voxels, its one-voxel far border
/// included (everything a trilinear sample based in the brick reads), and of every row segment of
/// 32 columns plus the first column of the next. Built once per volume (one parallel pass over the
/// voxels) and read-only afterwards; it does not keep the voxels alive.
class VolumeMaxima
{
public:
    // Bricks of 16: smaller ones bound noisy tissue no better and cost a look at every few samples.
    static constexpr int kBrickShift = 4;
    static constexpr int kSegmentShift = 5;
    static_assert(kSegmentShift >= kBrickShift, "a row segment is made of whole bricks' columns");

    /// Null when the record names no drawable voxels (format, sizes or pointer), and when `stop`
    /// was requested before the last slice: the slices are checked one by one, and a build that
    /// stops leaves nothing. Their bytes are reserved in the pixel budget beside the volume before
    /// they are allocated, and the hold goes with them: maxima that do not fit, or whose memory
    /// cannot be had, are null too, with the reason in `why` (the projection then takes every
    /// sample).
    static std::shared_ptr<const VolumeMaxima> Build(const RenderVolumeParam& volume,
                                                     const VornDicomCommon::StopRequest* stop = nullptr,
                                                     std::string* why = nullptr);

    /// The maxima of a volume, built on the calling thread ahead of its first projection (a volume
    /// build does it after the last slice) and findable by Shared while the result and the volume
    /// live. Null as Build gives it.
    static std::shared_ptr<const VolumeMaxima>
    Prepare(const std::shared_ptr<const QevDatapackage::QevDicomImage3D>& volume,
            const VornDicomCommon::StopRequest* stop = nullptr, std::string* why = nullptr);
    /// The bytes the maxima of a volume of these columns, rows and slices keep.
    static std::uint64_t BytesFor(int columns, int rows, int slices);
    /// Lets every scene find `maxima` of `volume` (Shared) while both live; thread-safe.
    static void Share(const std::shared_ptr<const void>& volume, const std::shared_ptr<const VolumeMaxima>& maxima);
    /// Maxima of `volume` that describe `param`, made by another scene or by Prepare; or null.
    static std::shared_ptr<const VolumeMaxima> Shared(const std::shared_ptr<const void>& volume,
                                                      const RenderVolumeParam& param);

    /// True when built from these very voxels (pointer, sizes and format).
    bool Describes(const RenderVolumeParam& volume) const;

    /// The largest voxel of the volume.
    std::int32_t GetMax() const { return m_max; }
    /// Bricks along x, y and z.
    int GetBrickCount(int axis) const { return m_bricks[axis]; }
    /// Brick (bx, by, bz) holds the base voxels [16 b, 16 b + 15] of each axis.
    std::int32_t GetBrickMax(int bx, int by, int bz) const
    {
        return m_brickMax[static_cast<std::size_t>(bx) +
                          static_cast<std::size_t>(m_bricks[0]) *
                              (static_cast<std::size_t>(by) + static_cast<std::size_t>(m_bricks[1]) * bz)];
    }
    /// All bricks, x fastest, then y, then z.
    const std::int32_t* GetBrickData() const { return m_brickMax.data(); }
    /// Segments per row.
    int GetSegmentCount() const { return m_segments; }
    /// The largest voxel of row y of slice z among columns [32 s, 32 s + 32].
    const std::int32_t* GetRowSegments(int y, int z) const
    {
        return m_segmentMax.data() +
               (static_cast<std::size_t>(z) * static_cast<std::size_t>(m_dims[1]) + static_cast<std::size_t>(y)) *
                   static_cast<std::size_t>(m_segments);
    }

private:
    /// False when stopped.
    template <typename T>
    bool Fill(const T* voxels, const RenderVolumeParam& volume, const VornDicomCommon::StopRequest* stop);

    const void* m_voxels = nullptr;
    int m_dims[3] = {0, 0, 0};
    PixelFormat m_format;
    int m_bricks[3] = {0, 0, 0};
    int m_segments = 0;
    std::int32_t m_max = 0;
    std::vector<std::int32_t> m_brickMax;
    std::vector<std::int32_t> m_segmentMax;
};

} // namespace VornDicomScene
