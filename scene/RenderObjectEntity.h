#pragma once

#include <memory>
#include <vector>

#include "foundation/Matrix4x4.h"

namespace QevDatapackage
{
class QevDicomImage3D;
}

namespace VornDicomScene
{

/// One volume shown by a 3D scene: entity 0 is the main volume, the others are fused over it.
/// The fields are open to the holder of a reference; a scene changes them only under its mutex,
/// and its render thread reads them under the same mutex.
class RenderObjectEntity
{
public:
    RenderObjectEntity() = default;
    virtual ~RenderObjectEntity();

    /// The 768-byte table copy; null when the volume's default palette is drawn.
    const unsigned char* GetColorTable() const { return colorTable.empty() ? nullptr : colorTable.data(); }
    /// Copies 768 bytes; null drops the copy.
    void SetColorTable(const unsigned char* table);

    /// Not kept alive by the scene: a released volume leaves its entity with a dead reference.
    std::weak_ptr<QevDatapackage::QevDicomImage3D> volume;
    /// Weight of this volume's layer over the layers before it.
    double blendRatio = 1.0;
    /// In rescaled (modality) units.
    double windowWidth = 400.0;
    double windowCenter = 30.0;
    std::vector<unsigned char> colorTable; // 768 bytes, or empty
    /// Stored for a fusion volume; drawing places volumes by their model matrices alone.
    VornDicomArithmetic::Matrix4x4 registrationMatrix;
    /// MPR slab thickness in patient units; nothing changes it yet.
    double slabThickness = 0.0;
};

} // namespace VornDicomScene
