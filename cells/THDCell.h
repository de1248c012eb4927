#pragma once

#include <memory>
#include <string>

#include "cells/Cell.h"
#include "foundation/Matrix4x4.h"
#include "foundation/Quaternion.h"
#include "foundation/Vector2D.h"
#include "foundation/Vector3D.h"

namespace QevDatapackage
{
class QevDicomImage3D;
}

namespace VornDicomScene
{
class Render3DScene;
}

/// The cell of the 3D windows: a main volume and, optionally, one fusion volume blended over it
/// (a PET over a CT), shown by a Render3DScene whose world is the main volume's model space. The
/// volumes, their windows, colour tables and the blend ratio live in the scene's entities (entity
/// 0 the main volume, entity 1 the fusion volume), so cell and scene never disagree. Maps view
/// pixels to the world and back for the graphics, and answers the 3D corner texts: window or SUV
/// limits per volume, the blend ratio and the MPR slice position.
///
/// The subclasses (MPRCell, VRCell) make the scene and add the view geometry. The cell never
/// renders: callers change it and ask the scene to render. UI thread only; the scene operations
/// lock for themselves.
///
/// A 3D window's control feeds it in this order: the cell's index (GetOrCreateCell sets it; the
/// MPR cells take their slice direction from it), overlays, then SetVolume, SetFusionVolume,
/// SetVolumeWindowLevel and SetVolumeColorTable per volume, SetBlendRatio.
class THDCell : public Cell
{
public:
    /// Comes before the view's title while a fusion volume is shown.
    static constexpr const char* kFusedTitle = "Fused ";

    ~THDCell() override;

    /// The series of the main volume; empty without one.
    SeriesPtr GetSeries() const override;
    /// The series of the fusion volume; empty without one.
    SeriesPtr GetFusionSeries() const override;
    /// The first image of the main volume's series: what the attribute tags read.
    ImagePtr GetImage() const override;
    void FitWindow() override;
    void ResetView() override;
    /// The main volume's window; outputs untouched without one.
    void GetWindowLevel(double& width, double& center) const override;
    void SetWindowLevel(const double& width, const double& center) override;
    /// The main volume's table (null: its default palette).
    void SetColorTable(const unsigned char* table) override;
    const unsigned char* GetColorTable() const override;
    /// Adds the title (0008,0008) ("MPR", "Fused MPR", "MIP", "Fused MIP"), the blend ratio
    /// (0073,101B) "p/q" and the MPR slice position (0073,100A); false for every tag without a
    /// main volume.
    bool GetTagText(const std::uint16_t& group, const std::uint16_t& element, std::string& text,
                    std::string& prefix, std::string& suffix, std::string& format) const override;
    /// Adds the window of each volume (not PT) and its limits in display units (PT, with the unit
    /// as suffix), and the zoom; false for every tag without a main volume.
    bool GetTagNumber(const std::uint16_t& group, const std::uint16_t& element, double& value,
                      std::string& prefix, std::string& suffix, std::string& format) const override;

    /// Through ViewToWorld and WorldToView; always answers.
    bool ViewToMeasurement(const VornDicomArithmetic::Vector2D& viewPoint,
                           VornDicomArithmetic::Vector3D& point) const override;
    bool MeasurementToView(const VornDicomArithmetic::Vector3D& point,
                           VornDicomArithmetic::Vector2D& viewPoint) const override;
    /// Through the main volume (voxel-to-patient times the inverse of the model matrix); false
    /// without one.
    bool MeasurementToPatient(const std::vector<VornDicomArithmetic::Vector3D>& points,
                              std::vector<VornDicomArithmetic::Vector3D>& patient) const override;
    /// The fusion volume only beside a main volume.
    std::vector<VolumePtr> GetVolumes() const override;

    /// Gives the corner-text overlay the layout that fits the cell's volumes.
    virtual void LoadImageTextLayout() = 0;
    /// Brings the view back to the cell's initial orientation.
    virtual void ResetOrientation() = 0;

    /// Empty without one.
    VolumePtr GetVolume() const;
    /// A new main volume (ratio 1) drops the fusion volume, fits the view, reloads the layout and
    /// resets the orientation; the volume already shown changes nothing.
    void SetVolume(const VolumePtr& volume);
    /// Empty without one.
    VolumePtr GetFusionVolume() const;
    /// A fusion volume is blended over the main one, or was: the scene keeps its layer (and the
    /// texts their fused layout) after the volume has gone, until SetFusionVolume.
    bool HasFusionLayer() const;
    /// Blends `volume` over the main volume with ratio 0.5, placed by the two voxel-to-patient
    /// matrices; an empty pointer removes the fusion volume. Reloads the layout. False without a
    /// main volume, or when the fusion volume's voxel-to-patient matrix cannot be inverted.
    bool SetFusionVolume(const VolumePtr& volume);
    /// The fusion volume's ratio; false without a main and a fusion volume.
    bool SetBlendRatio(const double& ratio);
    /// 1.0 without a fusion volume.
    double GetBlendRatio() const;
    /// Per volume, in rescaled units; false (outputs untouched) for a volume the cell does not show.
    bool SetVolumeWindowLevel(const VolumePtr& volume, const double& width, const double& center);
    bool GetVolumeWindowLevel(const VolumePtr& volume, double& width, double& center) const;
    /// 768 bytes copied; null: the volume's default palette.
    bool SetVolumeColorTable(const VolumePtr& volume, const unsigned char* table);
    const unsigned char* GetVolumeColorTable(const VolumePtr& volume) const;
    /// The world point under a view pixel (on the slice, or on the camera's focal plane); (0, 0, 0)
    /// without a scene.
    VornDicomArithmetic::Vector3D ViewToWorld(const VornDicomArithmetic::Vector2D& viewPixel) const;
    /// The view pixel of a world point; (0, 0) without a scene.
    VornDicomArithmetic::Vector2D WorldToView(const VornDicomArithmetic::Vector3D& world) const;

    /// The scene as the 3D scene it is.
    std::shared_ptr<VornDicomScene::Render3DScene> Get3DScene() const { return m_scene3D; }
    /// Handed to the scene at every orientation reset; true for both kinds of cell.
    bool GetOrientationFlag() const { return m_orientation; }
    /// Set: the view fits the volume's extents along its own directions; clear: its largest
    /// extent (so cells of different planes show the volume at one scale). Taken at the next
    /// ResetOrientation.
    void SetOrientationFlag(bool orientation) { m_orientation = orientation; }

    /// World (the volume's model space) to patient millimetres: voxel-to-patient times the inverse
    /// of the model matrix. False when the model matrix cannot be inverted.
    static bool GetWorldToPatientMatrix(const QevDatapackage::QevDicomImage3D& volume,
                                        VornDicomArithmetic::Matrix4x4& worldToPatient);

protected:
    /// "MPR" or "MIP"; kFusedTitle comes before it while a fusion volume is shown.
    virtual const char* GetViewTitle() const = 0;

    /// Takes the subclass's scene as the cell's scene and initialises it.
    explicit THDCell(const std::shared_ptr<VornDicomScene::Render3DScene>& scene);

    /// The corner-text overlay's layout: the text of an XML resource, or empty for none.
    void LoadLayoutText(const std::string& layoutXml);
    /// The trackball turn of a drag across the view, the view scaled to the unit square; none when
    /// the drag starts outside it.
    VornDicomArithmetic::Quaternion GetTrackballRotation(const VornDicomArithmetic::Vector2D& from,
                                                         const VornDicomArithmetic::Vector2D& to) const;
    /// The view has pixels: before the first resize the slice and the camera are not fitted to
    /// anything, and there is nothing to divide by.
    bool HasViewSize() const;
    /// World to patient of the main volume; false without one or with a singular model matrix.
    bool GetMainWorldToPatient(VornDicomArithmetic::Matrix4x4& worldToPatient) const;

    bool m_orientation = true;

private:
    std::shared_ptr<VornDicomScene::Render3DScene> m_scene3D;
};

/// The slice position text of a slice given by its four world corners (origin, end of the first
/// edge, opposite, end of the second edge): the patient letter of the axis along which the slice
/// lies farthest from the patient origin (H, L, P or their opposites F, R, A; ties keep that
/// order) and the distance in mm with one decimal, e.g. "H50.0"; "0.0" through the origin.
std::string FormatSlicePosition(const VornDicomArithmetic::Matrix4x4& toPatient,
                                const VornDicomArithmetic::Vector3D corners[4]);
