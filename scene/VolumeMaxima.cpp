/*
 * Computes the largest voxel of each brick and row segment of a volume and lets scenes share the
 * result. Build checks the voxel type, reserves the bytes, then has Fill scan the slices in
 * parallel and reduce the per-slice brick maxima to whole bricks. Prepare does this for a volume
 * and registers the result through Share, where Shared finds it again. The registry is one list
 * behind one mutex and holds weak pointers, so somebody else must own both the volume and its
 * maxima.
 */
#include "scene/VolumeMaxima.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "foundation/ParallelFailure.h"
#include "foundation/StopRequest.h"
#include "scene/Render2DImage.h"
#include "scene/RenderVolumeParam.h"
#include "scene/VolumeSampling.h"

namespace VornDicomScene
{

namespace
{

constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();

// Maxima that their makers keep, findable by every scene; nothing here keeps anything alive.
struct SharedMaxima
{
    std::mutex mutex;
    std::vector<std::pair<std::weak_ptr<const void>, std::weak_ptr<const VolumeMaxima>>> entries;

    // Takes no lock itself: the caller must already hold the mutex.
    void DropExpired()
    {
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const auto& entry) { return entry.first.expired() || entry.second.expired(); }),
                      entries.end());
    }
};

SharedMaxima& TheSharedMaxima()
{
    static SharedMaxima shared;
    return shared;
}

} // namespace

std::shared_ptr<const VolumeMaxima>
VolumeMaxima::Prepare(const std::shared_ptr<const QevDatapackage::QevDicomImage3D>& volume,
                      const VornDicomCommon::StopRequest* stop, std::string* why)
{
    if (!volume)
        return nullptr;
    // Sizes, pointer and format are the fields that Describes compares later, so a scene's own
    // record of the same volume will match.
    RenderVolumeParam param;
    volume->GetDimensions(param.dims[0], param.dims[1], param.dims[2]);
    param.voxels = volume->GetPixelData();
    param.format = PixelFormat::FromDicom(volume->GetBitsAllocated(), volume->GetPixelRepresentation(),
                                          volume->GetSamplesPerPixel());
    std::shared_ptr<const VolumeMaxima> maxima = Build(param, stop, why);
    if (maxima)
        Share(volume, maxima);
    return maxima;
}

// Sweeping before adding keeps the list from growing with volumes long gone. An earlier pair for
// the same volume is not replaced; Shared returns the first one that fits.
void VolumeMaxima::Share(const std::shared_ptr<const void>& volume, const std::shared_ptr<const VolumeMaxima>& maxima)
{
    SharedMaxima& shared = TheSharedMaxima();
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.DropExpired();
    shared.entries.emplace_back(volume, maxima);
}

std::shared_ptr<const VolumeMaxima> VolumeMaxima::Shared(const std::shared_ptr<const void>& volume,
                                                         const RenderVolumeParam& param)
{
    SharedMaxima& shared = TheSharedMaxima();
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.DropExpired();
    for (const auto& entry : shared.entries)
    {
        // An entry's volume is alive here, so no other volume can have its address.
        std::shared_ptr<const VolumeMaxima> maxima = entry.second.lock();
        // The strong pointer taken above keeps the maxima alive while Describes reads them.
        if (maxima && entry.first.lock() == volume && maxima->Describes(param))
            return maxima;
    }
    return nullptr;
}

// Has to follow the sizes that Fill allocates, because Build reserves by it. For 512 x 512 x 100
// voxels there are 512 * 100 * 16 segments and 32 * 32 * 7 bricks, together 826368 values of 4
// bytes.
std::uint64_t VolumeMaxima::BytesFor(int columns, int rows, int slices)
{
    if (columns < 1 || rows < 1 || slices < 1)
        return 0;
    // Blocks of 2^shift needed to cover n, the last one possibly partial: 100 slices at shift 4
    // give (99 >> 4) + 1 = 7.
    const auto count = [](int n, int shift) { return static_cast<std::uint64_t>(((n - 1) >> shift) + 1); };
    const std::uint64_t segments =
        static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(slices) * count(columns, kSegmentShift);
    const std::uint64_t bricks = count(columns, kBrickShift) * count(rows, kBrickShift) * count(slices, kBrickShift);
    return (segments + bricks) * sizeof(std::int32_t);
}

std::shared_ptr<const VolumeMaxima> VolumeMaxima::Build(const RenderVolumeParam& volume,
                                                        const VornDicomCommon::StopRequest* stop, std::string* why)
{
    const VolumeView view = VolumeKernel::VolumeOf(volume);
    // The empty callable only asks whether the voxels can be drawn, before any bytes are reserved.
    if (!VolumeKernel::WithVoxelType(view, [](auto) {}))
        return nullptr;
    // The scratch of the bricks per slice, an eighth of this, is not counted: it goes at the end.
    const std::uint64_t bytes = BytesFor(volume.dims[0], volume.dims[1], volume.dims[2]);
    std::string refusal;
    QevDatapackage::PixelBudget::Hold hold =
        QevDatapackage::PixelBudget::Instance().ReserveBesidePixels(bytes, "The projection's maxima", refusal);
    if (!hold)
    {
        if (why)
            *why = refusal;
        return nullptr;
    }
    try
    {
        auto maxima = std::make_shared<VolumeMaxima>();
        bool filled = false;
        VolumeKernel::WithVoxelType(view, [&](auto type) {
            using T = typename decltype(type)::Type;
            filled = maxima->Fill(view.GetData<T>(), volume, stop);
        });
        // On success the reservation passes to the returned pointer and ends with the maxima. A
        // stopped build lets go of both here and leaves why as it was.
        return filled ? QevDatapackage::Holding<const VolumeMaxima>(maxima, std::move(hold)) : nullptr;
    }
    catch (const std::bad_alloc&)
    {
        if (why)
            *why = "The projection's maxima of " + std::to_string(bytes) + " bytes could not be allocated";
        return nullptr;
    }
}

// Compares the voxel address without reading through it. An address can be used again once a
// volume is freed, which is why Shared also matches the owner.
bool VolumeMaxima::Describes(const RenderVolumeParam& volume) const
{
    return volume.voxels == m_voxels && volume.dims[0] == m_dims[0] && volume.dims[1] == m_dims[1] &&
           volume.dims[2] == m_dims[2] && volume.format == m_format;
}

template <typename T>
bool VolumeMaxima::Fill(const T* voxels, const RenderVolumeParam& volume, const VornDicomCommon::StopRequest* stop)
{
    m_voxels = volume.voxels;
    m_format = volume.format;
    for (int axis = 0; axis < 3; ++axis)
    {
        m_dims[axis] = volume.dims[axis];
        m_bricks[axis] = ((volume.dims[axis] - 1) >> kBrickShift) + 1;
    }
    const int columns = m_dims[0], rows = m_dims[1], slices = m_dims[2];
    const int bx = m_bricks[0], by = m_bricks[1], bz = m_bricks[2];
    m_segments = ((columns - 1) >> kSegmentShift) + 1;
    m_segmentMax.assign(static_cast<std::size_t>(rows) * slices * m_segments, kLowest);
    // Per slice, the brick maxima of its rows; reduced over the slices of each brick below.
    std::vector<std::int32_t> slicePart(static_cast<std::size_t>(slices) * by * bx, kLowest);
    // Two bricks make a segment: bricks 0 and 1 cover columns 0 to 32, which is segment 0 with its
    // border column.
    const int perSegment = 1 << (kSegmentShift - kBrickShift);

    VornDicomCommon::StopCheck stopped(stop);
    VornDicomCommon::ParallelFailure failure;
#pragma omp parallel num_threads(GetRender2DThreadCount())
    {
        std::vector<std::int32_t> chunks;
        // An exception must not leave an OpenMP region, so a failed allocation is held until
        // Rethrow.
        failure.Run([&] { chunks.resize(static_cast<std::size_t>(bx)); });
#pragma omp for schedule(dynamic, 4)
        for (int z = 0; z < slices; ++z)
        {
            // An OpenMP loop cannot be left early, so the remaining slices are passed over one by
            // one. This also keeps a thread whose chunks could not be allocated away from the
            // writes below.
            if (failure.Failed() || stopped())
                continue;
            // Each slice has its own stretch of slicePart and of m_segmentMax, so the threads need
            // no lock.
            std::int32_t* part = slicePart.data() + static_cast<std::size_t>(z) * by * bx;
            for (int y = 0; y < rows; ++y)
            {
                const T* row = voxels + (static_cast<std::int64_t>(z) * rows + y) * columns;
                // Columns [16 b, 16 b + 16]: the base voxels of brick b and the border after them.
                for (int b = 0; b < bx; ++b)
                {
                    const int first = b << kBrickShift;
                    // With 40 columns, brick 0 takes 0 to 16 and brick 2 takes 32 to 39: the last
                    // brick has no border column to add.
                    const int last = std::min(first + (1 << kBrickShift), columns - 1);
                    std::int32_t m = row[first];
                    for (int x = first + 1; x <= last; ++x)
                        m = std::max<std::int32_t>(m, row[x]);
                    chunks[static_cast<std::size_t>(b)] = m;
                }
                std::int32_t* segments = m_segmentMax.data() + (static_cast<std::size_t>(z) * rows + y) * m_segments;
                for (int b = 0; b < bx; ++b)
                {
                    std::int32_t& s = segments[b / perSegment];
                    s = std::max(s, chunks[static_cast<std::size_t>(b)]);
                }
                // Row 16 belongs to brick row 1 and is also the border of brick row 0, so it is
                // counted in both.
                const int brickRow = y >> kBrickShift;
                for (int b = 0; b < bx; ++b)
                {
                    const std::int32_t m = chunks[static_cast<std::size_t>(b)];
                    std::int32_t& own = part[static_cast<std::size_t>(brickRow) * bx + b];
                    own = std::max(own, m);
                    // The first row of a brick is also the border row of the brick above it.
                    if (brickRow > 0 && (y & ((1 << kBrickShift) - 1)) == 0)
                    {
                        std::int32_t& above = part[static_cast<std::size_t>(brickRow - 1) * bx + b];
                        above = std::max(above, m);
                    }
                }
            }
        }
    }

    // Slices are skipped after a failure, so this must come before slicePart is used. A bad_alloc
    // travels on to the catch in Build.
    failure.Rethrow();
    if (stopped.Stopped())
        return false;
    m_brickMax.assign(static_cast<std::size_t>(bx) * by * bz, kLowest);
    const std::size_t plane = static_cast<std::size_t>(bx) * by;
#pragma omp parallel for schedule(static) num_threads(GetRender2DThreadCount())
    for (int b = 0; b < bz; ++b)
    {
        std::int32_t* out = m_brickMax.data() + static_cast<std::size_t>(b) * plane;
        const int first = b << kBrickShift;
        // Slice 16 is read for brick layers 0 and 1 alike, but each b writes only its own plane of
        // m_brickMax.
        const int last = std::min(first + (1 << kBrickShift), slices - 1);
        for (int z = first; z <= last; ++z)
        {
            const std::int32_t* part = slicePart.data() + static_cast<std::size_t>(z) * plane;
            for (std::size_t k = 0; k < plane; ++k)
                out[k] = std::max(out[k], part[k]);
        }
    }
    // The bricks together cover every voxel, so the largest of their maxima is the volume's own.
    m_max = *std::max_element(m_brickMax.begin(), m_brickMax.end());
    return true;
}

} // namespace VornDicomScene
