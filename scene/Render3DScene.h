#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/Matrix4x4.h"
#include "foundation/Vector3D.h"
#include "scene/RenderObjectEntity.h"
#include "scene/RenderVolumeParam.h"
#include "scene/SceneBase.h"
#include "scene/VolumeLayers.h"

namespace QevDatapackage
{
class QevDicomImage3D;
}

namespace VornDicomScene
{

class VolumeMaxima;

/// The scene over volumes that the MPR and the volume-rendering scenes share: the entity list
/// (entity 0 the main volume, the others fused over it), per-volume window, table, blend ratio and
/// matrix, and the window and table of SceneBase applied to the main volume. The world is the main
/// volume's model space. A volume matches an entity when the entity's reference is alive and
/// points to that very object.
///
/// Setters lock the scene mutex; getters take no lock and belong to the UI thread, the only
/// writer. The render thread reads the entities under the scene mutex.
class Render3DScene : public SceneBase
{
public:
    using VolumePtr = std::shared_ptr<QevDatapackage::QevDicomImage3D>;

    ~Render3DScene() override;

    /// Replaces every entity by one for `volume` with this ratio, then fits the view.
    void SetVolume(const VolumePtr& volume, double blendRatio);
    /// Empty without an entity or when the main volume has gone.
    VolumePtr GetVolume() const;
    /// False without a main entity; otherwise keeps only the main entity and, for a volume,
    /// appends one for it. The view is not refitted.
    bool SetFusionVolume(const VolumePtr& volume, double blendRatio);
    /// The live volumes of entities 1 and up, in order.
    std::vector<VolumePtr> GetFusionVolumes() const;
    /// Entities 1 and up, also those whose volume has gone.
    std::size_t GetFusionLayerCount() const { return m_entities.empty() ? 0 : m_entities.size() - 1; }
    std::shared_ptr<RenderObjectEntity> FindEntity(const VolumePtr& volume) const;

    /// These answer false (and change nothing) for a volume without an entity.
    bool SetVolumeMatrix(const VolumePtr& volume, const VornDicomArithmetic::Matrix4x4& matrix);
    bool SetBlendRatio(const VolumePtr& volume, double ratio);
    /// 1.0 for a volume without an entity.
    double GetBlendRatio(const VolumePtr& volume) const;
    /// 768 bytes copied; null drops the copy (the volume's default palette is drawn).
    bool SetVolumeColorTable(const VolumePtr& volume, const unsigned char* table);
    /// The entity's copy, or null.
    const unsigned char* GetVolumeColorTable(const VolumePtr& volume) const;
    /// Rescaled units.
    bool SetVolumeWindow(const VolumePtr& volume, double width, double center);
    /// Outputs untouched when false.
    bool GetVolumeWindow(const VolumePtr& volume, double& width, double& center) const;

    /// The main volume's; false (or null) without an entity.
    bool SetColorTable(const unsigned char* table) override;
    const unsigned char* GetColorTable() const override;
    bool SetWindow(const double& width, const double& center) override;
    bool GetWindow(double& width, double& center) const override;

    /// While set, fitting to the view is skipped; the reset clears it.
    void SetKeepView(bool keepView);
    bool GetKeepView() const { return m_keepView; }
    /// Set: fit the volume's extents along the view's directions; clear: its largest extent.
    void SetOrientationFlag(bool orientation);
    bool GetOrientationFlag() const { return m_orientation; }

    /// The world point shown at a view pixel (x right, y down; may be fractional).
    virtual VornDicomArithmetic::Vector3D ViewToWorld(double x, double y) const = 0;
    /// Writes the view pixel at which a world point shows into `view` and returns it.
    virtual double* WorldToView(double view[2], const VornDicomArithmetic::Vector3D& world) const = 0;
    /// Re-centres the view and undoes the zoom (locked).
    virtual void FitWindow() = 0;
    /// Back to the fitted view (locked).
    virtual void ResetView() = 0;

protected:
    Render3DScene();

    /// Drops every entity after the base's reset; clears keep-view and sets the orientation flag.
    void Reset_i() override;
    void FitToView() override {}

    /// The volume part of a kernel record: sizes, voxels, format, table (the entity's, else the
    /// volume's default palette), the window in stored units, value range, blend ratio and the
    /// background (the window's colour of the smallest stored value).
    static RenderVolumeParam MakeVolumeParam(const RenderObjectEntity& entity,
                                             const QevDatapackage::QevDicomImage3D& volume);
    /// The maxima of a volume, built on first use and kept while the volume lives (render thread).
    /// Maxima refused for want of memory are tried again once the budget has more left.
    const VolumeMaxima* MaximaOf(const VolumePtr& volume, const RenderVolumeParam& param);

    // Guarded by the scene mutex.
    std::vector<std::shared_ptr<RenderObjectEntity>> m_entities;
    bool m_keepView = false;
    bool m_orientation = true;
    // The render thread's own.
    VolumeLayers m_layers;
    std::vector<RenderVolumeParam> m_records;

private:
    std::shared_ptr<RenderObjectEntity> FindEntity_i(const VolumePtr& volume) const;

    struct KeptMaxima
    {
        std::weak_ptr<QevDatapackage::QevDicomImage3D> volume;
        std::shared_ptr<const VolumeMaxima> maxima; // null: refused
        std::uint64_t leftWhenRefused = 0;          // what the budget had left then
    };
    std::vector<KeptMaxima> m_maxima;
};

/// Prints "<label>：<milliseconds>ms" and a line end to standard output (the render timing).
void PrintRenderTime(const char* label, long long milliseconds);

} // namespace VornDicomScene
