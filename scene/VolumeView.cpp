/*
 * Derives packed strides from the dimensions, widening to 64 bits before columns are multiplied by
 * rows, and judges whether a view can be read.
 */
#include "scene/VolumeView.h"

namespace VornDicomScene
{

VolumeView::VolumeView(SampleType sampleType, const int dims[3], const void* voxels)
    : m_voxels(voxels),
      m_dims{dims[0], dims[1], dims[2]},
      m_strides{1, dims[0], static_cast<std::int64_t>(dims[0]) * dims[1]},
      m_sampleType(sampleType)
{
}

bool VolumeView::IsValid() const
{
    return m_voxels && m_sampleType != SampleType::None && m_dims[0] > 0 && m_dims[1] > 0 && m_dims[2] > 0;
}

} // namespace VornDicomScene
