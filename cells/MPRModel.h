#pragma once

#include <map>
#include <memory>

#include "foundation/IModel.h"
#include "foundation/Vector3D.h"

namespace QevDatapackage
{
class QevDicomImage3D;
}

/// The shared view of the three MPR planes of a 3D window: the cross point where they meet and,
/// per plane type (axial 1, coronal 2, sagittal 3), the zoom, the two in-plane directions and the
/// centre that every MPR cell of that type shows. Lives in the cells layer because the cross-hair
/// graphic writes it as the observers do. Never notifies by itself: whoever changes it notifies
/// the ModelChange bits of the change. UI thread only.
class MPRModel : public VornDicomCommon::IModel
{
public:
    /// The view of one plane type. Its normal is second x first.
    struct MPRStatus
    {
        double zoom = 1.0;
        VornDicomArithmetic::Vector3D firstDirection{1.0, 0.0, 0.0};
        VornDicomArithmetic::Vector3D secondDirection{0.0, 1.0, 0.0};
        VornDicomArithmetic::Vector3D centre{0.0, 0.0, 0.0};
    };

    /// Cross point at the origin, every plane type with a default status.
    MPRModel();
    ~MPRModel() override;

    /// As made; statuses handed out before keep their old values, detached from the model.
    void Reset() override;

    VornDicomArithmetic::Vector3D GetCrossPoint() const { return m_crossPoint; }
    /// Writers notify ChangeCrossPoint afterwards.
    void SetCrossPoint(const VornDicomArithmetic::Vector3D& point) { m_crossPoint = point; }
    /// The centre of a plane type's status; (0, 0, 0) for a type other than 1 to 3.
    VornDicomArithmetic::Vector3D GetPlaneCentre(int planeType) const;
    /// The status of plane type 1, 2 or 3 to read and change in place; empty for other types.
    std::shared_ptr<MPRStatus> GetPlaneStatus(int planeType) const;

    /// The cross point on the volume's centre voxel (truncate(n * 0.5 + 0.5) per axis) in its
    /// model space; every plane centred there, zoom 1 and the directions an MPR cell of its type
    /// starts with (MPRCell::GetInitialDirections). The statuses change in place. Nothing without
    /// a volume.
    void ResetFromVolume(const std::shared_ptr<QevDatapackage::QevDicomImage3D>& volume);

private:
    VornDicomArithmetic::Vector3D m_crossPoint{0.0, 0.0, 0.0};
    std::map<int, std::shared_ptr<MPRStatus>> m_statuses;
};
