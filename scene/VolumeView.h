#pragma once

#include <cstdint>

#include "scene/PixelView.h"

namespace VornDicomScene
{

/// Voxels that someone else owns: the element type of one sample, the columns, rows and slices,
/// and the elements from one voxel to the next along x, y and z (counted in 64 bits). Copying a
/// view copies no voxel; the owner keeps the voxels alive while a view is in use.
class VolumeView
{
public:
    VolumeView() = default;
    /// Packed voxels: voxel (x, y, z) is element x + columns * (y + rows * z).
    VolumeView(SampleType sampleType, const int dims[3], const void* voxels);

    SampleType GetSampleType() const { return m_sampleType; }
    /// Columns (axis 0), rows (1) or slices (2).
    int GetDim(int axis) const { return m_dims[axis]; }
    std::int64_t GetStride(int axis) const { return m_strides[axis]; }
    const void* GetVoxels() const { return m_voxels; }
    /// The voxels as elements of T, which the caller has matched to the sample type.
    template <typename T>
    const T* GetData() const
    {
        return static_cast<const T*>(m_voxels);
    }

    /// A sample type, at least one voxel on every axis and a voxel pointer.
    bool IsValid() const;

private:
    const void* m_voxels = nullptr;
    int m_dims[3] = {0, 0, 0};
    std::int64_t m_strides[3] = {0, 0, 0};
    SampleType m_sampleType = SampleType::None;
};

} // namespace VornDicomScene
