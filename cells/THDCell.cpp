/*
 * Passes the cell's requests on to a Render3DScene and works out the matrices that link voxel,
 * world and patient space. Volumes are fetched from the scene at each call instead of being stored
 * here, so a non-null volume also proves that the scene exists. A main volume must be set before a
 * fusion volume, and a fusion volume before its blend ratio; both volume setters then have the
 * subclass reload the text layout. Graphics points travel from view to world, and through the main
 * volume's matrices on to patient space.
 */
#include "cells/THDCell.h"

#include "cells/IGraphicOverlay.h"
#include "cells/IImageTextOverlay.h"
#include "cells/OverlayType.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "foundation/Trackball.h"
#include "scene/Render3DScene.h"

using VornDicomArithmetic::Matrix4x4;
using VornDicomArithmetic::Vector2D;
using VornDicomArithmetic::Vector3D;

namespace
{
// A fusion volume starts half blended; the main volume alone is opaque.
constexpr double kFusionBlendRatio = 0.5;
// Also the ratio GetBlendRatio reports when there is no fusion volume.
constexpr double kOpaque = 1.0;
} // namespace

// The one scene is held through two pointers: m_scene for the base class and m_scene3D for the 3D
// calls. They must go on naming the same object. A null scene is accepted, and the methods here
// then return empty or neutral results.
THDCell::THDCell(const std::shared_ptr<VornDicomScene::Render3DScene>& scene) : m_scene3D(scene)
{
    m_scene = m_scene3D;
    if (m_scene)
        m_scene->Initialize();
}

THDCell::~THDCell() = default;

bool THDCell::GetWorldToPatientMatrix(const QevDatapackage::QevDicomImage3D& volume, Matrix4x4& worldToPatient)
{
    const Matrix4x4& model = volume.GetModelMatrix();
    if (!model.IsInvertible())
        return false;
    // The right-hand factor acts first: world to voxel, then voxel to patient. If the model
    // doubles each voxel index and the patient matrix doubles it and adds 100, world 10 becomes
    // voxel 5 and then patient 110. The output is untouched when the model matrix is singular.
    worldToPatient = volume.GetVoxelToPatientMatrix() * model.Inverse();
    return true;
}

bool THDCell::GetMainWorldToPatient(Matrix4x4& worldToPatient) const
{
    const VolumePtr volume = GetVolume();
    return volume && GetWorldToPatientMatrix(*volume, worldToPatient);
}

THDCell::VolumePtr THDCell::GetVolume() const
{
    return m_scene3D ? m_scene3D->GetVolume() : nullptr;
}

THDCell::VolumePtr THDCell::GetFusionVolume() const
{
    if (!m_scene3D)
        return nullptr;
    const std::vector<VolumePtr> fused = m_scene3D->GetFusionVolumes();
    // The scene can return a list, but this cell works with its first entry only.
    return fused.empty() ? nullptr : fused.front();
}

bool THDCell::HasFusionLayer() const
{
    return m_scene3D && m_scene3D->GetFusionLayerCount() > 0;
}

Cell::SeriesPtr THDCell::GetSeries() const
{
    const VolumePtr volume = GetVolume();
    return volume ? volume->GetSeries() : nullptr;
}

Cell::SeriesPtr THDCell::GetFusionSeries() const
{
    const VolumePtr volume = GetFusionVolume();
    return volume ? volume->GetSeries() : nullptr;
}

Cell::ImagePtr THDCell::GetImage() const
{
    const SeriesPtr series = GetSeries();
    return series ? series->GetFirstImage() : nullptr;
}

void THDCell::FitWindow()
{
    if (m_scene3D)
        m_scene3D->FitWindow();
}

void THDCell::ResetView()
{
    if (m_scene3D)
        m_scene3D->ResetView();
}

void THDCell::GetWindowLevel(double& width, double& center) const
{
    // The volume came from m_scene3D, so the pointer needs no check of its own here. The other
    // main-volume accessors rely on the same rule.
    if (const VolumePtr volume = GetVolume())
        m_scene3D->GetVolumeWindow(volume, width, center);
}

void THDCell::SetWindowLevel(const double& width, const double& center)
{
    if (const VolumePtr volume = GetVolume())
        m_scene3D->SetVolumeWindow(volume, width, center);
}

void THDCell::SetColorTable(const unsigned char* table)
{
    if (const VolumePtr volume = GetVolume())
        m_scene3D->SetVolumeColorTable(volume, table);
}

const unsigned char* THDCell::GetColorTable() const
{
    const VolumePtr volume = GetVolume();
    return volume ? m_scene3D->GetVolumeColorTable(volume) : nullptr;
}

void THDCell::SetVolume(const VolumePtr& volume)
{
    // Comparing with the current volume also covers an empty pointer when nothing is shown.
    // Resetting for the same volume would throw away the user's orientation.
    if (!m_scene3D || volume == GetVolume())
        return;
    // The scene must hold the new volume before the two calls below, since the subclass's layout
    // and orientation depend on what the cell shows.
    m_scene3D->SetVolume(volume, kOpaque);
    LoadImageTextLayout();
    ResetOrientation();
}

bool THDCell::SetFusionVolume(const VolumePtr& volume)
{
    const VolumePtr main = GetVolume();
    // Applies to removal too: without a main volume even an empty pointer returns false.
    if (!main)
        return false;
    if (volume)
    {
        // A voxel of the main volume to the voxel of the fusion volume at the same patient point.
        const Matrix4x4& fusionToPatient = volume->GetVoxelToPatientMatrix();
        // Tested before the scene is touched, so a refused volume leaves the current fusion as it
        // was.
        if (!fusionToPatient.IsInvertible())
            return false;
        // For example, main voxel 10 at 2 mm spacing lies at 20 mm, which is voxel 5 of a fusion
        // volume with 4 mm spacing and the same origin.
        const Matrix4x4 registration = fusionToPatient.Inverse() * main->GetVoxelToPatientMatrix();
        m_scene3D->SetFusionVolume(volume, kFusionBlendRatio);
        // The matrix is addressed by volume, so the volume has to be in the scene first.
        m_scene3D->SetVolumeMatrix(volume, registration);
    }
    else
    {
        m_scene3D->SetFusionVolume(nullptr, kOpaque);
    }
    // Runs for adding and for removing, since the fused and the plain view use different corner
    // texts.
    LoadImageTextLayout();
    return true;
}

bool THDCell::SetBlendRatio(const double& ratio)
{
    // A fusion volume counts only beside a main volume, so a ratio cannot be set for one left on
    // its own.
    const VolumePtr fusion = GetVolume() ? GetFusionVolume() : nullptr;
    return fusion && m_scene3D->SetBlendRatio(fusion, ratio);
}

double THDCell::GetBlendRatio() const
{
    const VolumePtr fusion = GetFusionVolume();
    return fusion ? m_scene3D->GetBlendRatio(fusion) : kOpaque;
}

bool THDCell::SetVolumeWindowLevel(const VolumePtr& volume, const double& width, const double& center)
{
    return m_scene3D && m_scene3D->SetVolumeWindow(volume, width, center);
}

bool THDCell::GetVolumeWindowLevel(const VolumePtr& volume, double& width, double& center) const
{
    return m_scene3D && m_scene3D->GetVolumeWindow(volume, width, center);
}

bool THDCell::SetVolumeColorTable(const VolumePtr& volume, const unsigned char* table)
{
    return m_scene3D && m_scene3D->SetVolumeColorTable(volume, table);
}

const unsigned char* THDCell::GetVolumeColorTable(const VolumePtr& volume) const
{
    return m_scene3D ? m_scene3D->GetVolumeColorTable(volume) : nullptr;
}

Vector3D THDCell::ViewToWorld(const Vector2D& viewPixel) const
{
    return m_scene3D ? m_scene3D->ViewToWorld(viewPixel.x, viewPixel.y) : Vector3D(0.0, 0.0, 0.0);
}

Vector2D THDCell::WorldToView(const Vector3D& world) const
{
    if (!m_scene3D)
        return Vector2D(0.0, 0.0);
    // The scene writes x and y into this array, which is then repacked as a vector.
    double view[2] = {0.0, 0.0};
    m_scene3D->WorldToView(view, world);
    return Vector2D(view[0], view[1]);
}

// Measurement points are kept in world coordinates, which is why MeasurementToPatient needs just
// one matrix for them.
bool THDCell::ViewToMeasurement(const Vector2D& viewPoint, Vector3D& point) const
{
    point = ViewToWorld(viewPoint);
    return true;
}

bool THDCell::MeasurementToView(const Vector3D& point, Vector2D& viewPoint) const
{
    viewPoint = WorldToView(point);
    return true;
}

bool THDCell::MeasurementToPatient(const std::vector<Vector3D>& points, std::vector<Vector3D>& patient) const
{
    Matrix4x4 toPatient;
    if (!GetMainWorldToPatient(toPatient))
        return false;
    // Cleared only once the matrix is known, so a failure leaves the caller's list alone. The
    // results keep the order and number of the points. The two arguments must be different
    // vectors, or this would empty the input.
    patient.clear();
    patient.reserve(points.size());
    for (const Vector3D& p : points)
        patient.push_back(toPatient.TransformPoint(p));
    return true;
}

std::vector<THDCell::VolumePtr> THDCell::GetVolumes() const
{
    const VolumePtr main = GetVolume();
    if (!main)
        return {};
    // The main volume comes first, so callers can tell the two apart by position.
    if (const VolumePtr fusion = GetFusionVolume())
        return {main, fusion};
    return {main};
}

bool THDCell::HasViewSize() const
{
    // Starting from zero makes a cell without a scene count as having no size.
    int width = 0, height = 0;
    if (m_scene3D)
        m_scene3D->GetSize(width, height);
    return width >= 1 && height >= 1;
}

VornDicomArithmetic::Quaternion THDCell::GetTrackballRotation(const Vector2D& from, const Vector2D& to) const
{
    // Has to come before the divisions below, and it also covers a null scene.
    if (!HasViewSize())
        return VornDicomArithmetic::Quaternion(0.0, Vector3D(0.0, 0.0, 1.0));
    int width = 0, height = 0;
    m_scene3D->GetSize(width, height);
    // Each axis is divided by its own extent: in an 800 by 600 view the point (400,300) becomes
    // (0.5,0.5). The same drag in pixels therefore turns the volume further in a small view.
    return VornDicomArithmetic::TrackballRotation(Vector2D(from.x / width, from.y / height),
                                                  Vector2D(to.x / width, to.y / height), Vector2D(0.0, 0.0), 1.0, 1.0);
}

void THDCell::LoadLayoutText(const std::string& layoutXml)
{
    const std::shared_ptr<IGraphicOverlay> overlay = GetOverlay(OverlayImageText);
    // The cast gives null for a missing overlay or one of another kind, and the layout is then
    // ignored. The shared pointer above keeps the overlay alive while the raw pointer is in use.
    if (auto* imageText = dynamic_cast<IImageTextOverlay*>(overlay.get()))
        imageText->LoadLayout(layoutXml);
}
