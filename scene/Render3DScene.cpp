/*
 * Keeps the list of volume entities a volume scene draws, builds kernel records from them, and
 * caches the maxima of volumes between frames. SetVolume has to come first: on an empty list the
 * fusion, window and colour table setters answer false. The per-volume calls find their entity
 * through FindEntity_i, and the setters change it under the scene mutex. A derived scene's render
 * combines MakeVolumeParam with its own geometry. MaximaOf works on a separate list that belongs
 * to the render thread.
 */
#include "dcmtk/config/osconfig.h"

#include "scene/Render3DScene.h"

#include <algorithm>
#include <iostream>
#include <string>

#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "scene/LinearWindow.h"
#include "scene/SceneLogger.h"
#include "scene/VolumeMaxima.h"

namespace VornDicomScene
{

Render3DScene::Render3DScene() = default;

Render3DScene::~Render3DScene() = default;

void Render3DScene::SetVolume(const VolumePtr& volume, double blendRatio)
{
    // Held until the fit is done, so the render thread meets either the old list with the old view
    // or the new list with the new one. FitToView therefore runs with the mutex already taken.
    VornDicomCommon::Lock lock(GetSceneMutex());
    // Window, table, matrix and ratio live in the entity, so they go with it, even when the same
    // volume is set again.
    m_entities.clear();
    auto entity = std::make_shared<RenderObjectEntity>();
    entity->volume = volume;
    entity->blendRatio = blendRatio;
    m_entities.push_back(entity);
    // Comes after the push because a fit reads the main volume from the list; on an empty list the
    // MPR fit returns at once.
    FitToView();
}

Render3DScene::VolumePtr Render3DScene::GetVolume() const
{
    // The main entity may outlive its volume, so null does not mean that the list is empty.
    return m_entities.empty() ? nullptr : m_entities.front()->volume.lock();
}

bool Render3DScene::SetFusionVolume(const VolumePtr& volume, double blendRatio)
{
    VornDicomCommon::Lock lock(GetSceneMutex());
    if (m_entities.empty())
        return false;
    // Drops an earlier fusion volume, which is all that a null `volume` asks for. It relies on the
    // empty check above: resizing an empty list would add a null entity pointer that the other
    // methods dereference.
    m_entities.resize(1);
    if (volume)
    {
        auto entity = std::make_shared<RenderObjectEntity>();
        entity->volume = volume;
        entity->blendRatio = blendRatio;
        m_entities.push_back(entity);
    }
    return true;
}

std::vector<Render3DScene::VolumePtr> Render3DScene::GetFusionVolumes() const
{
    std::vector<VolumePtr> volumes;
    // Gone volumes are skipped, so an index into the result need not match an index into
    // m_entities, and the count can be below GetFusionLayerCount.
    for (std::size_t k = 1; k < m_entities.size(); ++k)
        if (VolumePtr volume = m_entities[k]->volume.lock())
            volumes.push_back(volume);
    return volumes;
}

std::shared_ptr<RenderObjectEntity> Render3DScene::FindEntity(const VolumePtr& volume) const
{
    return FindEntity_i(volume);
}

// The first match wins: when one volume is both main and fusion, the per-volume calls reach entity
// 0 and not the fusion entity.
std::shared_ptr<RenderObjectEntity> Render3DScene::FindEntity_i(const VolumePtr& volume) const
{
    // A gone volume's reference also locks to null, so without this check a null argument would
    // match its entity.
    if (!volume)
        return nullptr;
    for (const auto& entity : m_entities)
        if (entity->volume.lock() == volume)
            return entity;
    return nullptr;
}

bool Render3DScene::SetVolumeMatrix(const VolumePtr& volume, const VornDicomArithmetic::Matrix4x4& matrix)
{
    VornDicomCommon::Lock lock(GetSceneMutex());
    const auto entity = FindEntity_i(volume);
    if (!entity)
        return false;
    entity->registrationMatrix = matrix;
    return true;
}

bool Render3DScene::SetBlendRatio(const VolumePtr& volume, double ratio)
{
    VornDicomCommon::Lock lock(GetSceneMutex());
    const auto entity = FindEntity_i(volume);
    if (!entity)
        return false;
    entity->blendRatio = ratio;
    return true;
}

double Render3DScene::GetBlendRatio(const VolumePtr& volume) const
{
    const auto entity = FindEntity_i(volume);
    return entity ? entity->blendRatio : 1.0;
}

bool Render3DScene::SetVolumeColorTable(const VolumePtr& volume, const unsigned char* table)
{
    VornDicomCommon::Lock lock(GetSceneMutex());
    const auto entity = FindEntity_i(volume);
    if (!entity)
        return false;
    entity->SetColorTable(table);
    return true;
}

const unsigned char* Render3DScene::GetVolumeColorTable(const VolumePtr& volume) const
{
    const auto entity = FindEntity_i(volume);
    // Null has two meanings here: no entity for this volume, or an entity that draws with the
    // volume's default palette.
    return entity ? entity->GetColorTable() : nullptr;
}

bool Render3DScene::SetVolumeWindow(const VolumePtr& volume, double width, double center)
{
    VornDicomCommon::Lock lock(GetSceneMutex());
    const auto entity = FindEntity_i(volume);
    if (!entity)
        return false;
    entity->windowWidth = width;
    entity->windowCenter = center;
    return true;
}

bool Render3DScene::GetVolumeWindow(const VolumePtr& volume, double& width, double& center) const
{
    const auto entity = FindEntity_i(volume);
    if (!entity)
        return false;
    width = entity->windowWidth;
    center = entity->windowCenter;
    return true;
}

bool Render3DScene::SetColorTable(const unsigned char* table)
{
    VornDicomCommon::Lock lock(GetSceneMutex());
    if (m_entities.empty())
        return false;
    // Goes to the entity without looking at its volume, so unlike SetVolumeColorTable it still
    // succeeds once the main volume has gone.
    m_entities.front()->SetColorTable(table);
    return true;
}

const unsigned char* Render3DScene::GetColorTable() const
{
    return m_entities.empty() ? nullptr : m_entities.front()->GetColorTable();
}

bool Render3DScene::SetWindow(const double& width, const double& center)
{
    VornDicomCommon::Lock lock(GetSceneMutex());
    if (m_entities.empty())
        return false;
    m_entities.front()->windowWidth = width;
    m_entities.front()->windowCenter = center;
    return true;
}

bool Render3DScene::GetWindow(double& width, double& center) const
{
    if (m_entities.empty())
        return false;
    width = m_entities.front()->windowWidth;
    center = m_entities.front()->windowCenter;
    return true;
}

void Render3DScene::SetKeepView(bool keepView)
{
    VornDicomCommon::Lock lock(GetSceneMutex());
    // Stores the flag only; clearing it does not refit, the next FitToView does.
    m_keepView = keepView;
}

void Render3DScene::SetOrientationFlag(bool orientation)
{
    VornDicomCommon::Lock lock(GetSceneMutex());
    m_orientation = orientation;
}

void Render3DScene::Reset_i()
{
    // The base resets first, then the members of this class. m_maxima is left alone here: it is
    // the render thread's, and MaximaOf drops its entries once their volumes have gone.
    SceneBase::Reset_i();
    m_entities.clear();
    m_keepView = false;
    m_orientation = true;
}

// Leaves the geometry (origin, steps, direction, slab) to the caller. The voxel and table pointers
// are borrowed, so the volume and the entity's table must stay alive and unchanged until the
// kernels have finished.
RenderVolumeParam Render3DScene::MakeVolumeParam(const RenderObjectEntity& entity,
                                                 const QevDatapackage::QevDicomImage3D& volume)
{
    RenderVolumeParam param;
    volume.GetDimensions(param.dims[0], param.dims[1], param.dims[2]);
    param.voxels = volume.GetPixelData();
    param.format = PixelFormat::FromDicom(volume.GetBitsAllocated(), volume.GetPixelRepresentation(),
                                          volume.GetSamplesPerPixel());
    param.colorTable = entity.GetColorTable() ? entity.GetColorTable() : volume.GetDefaultPalette();
    // Converted once here so that voxels need no rescaling while drawing: with slope 1 and
    // intercept -1024, a centre of 30 rescaled units lies at stored value 1054.
    param.window = LinearWindow::FromRescaled(entity.windowWidth, entity.windowCenter, volume.GetRescaleSlope(),
                                              volume.GetRescaleIntercept());
    param.minValue = volume.GetMinValue();
    param.maxValue = volume.GetMaxValue();
    param.blendRatio = entity.blendRatio;
    // The table holds 256 colour triples, so level k starts at byte 3 * k: level 10 takes bytes 30
    // to 32, level 255 the last three of 768. Without a table the level itself is used as grey.
    const unsigned char k = param.window.Apply(param.minValue);
    for (int c = 0; c < 3; ++c)
        param.background[c] = param.colorTable ? param.colorTable[3 * k + c] : k;
    return param;
}

// Looks in the scene's own list, then among the shared maxima, and builds only when both fail. The
// pointer returned is owned by the entry in m_maxima, so callers must not keep it beyond the
// volume's life. Null tells the caller to draw without maxima.
const VolumeMaxima* Render3DScene::MaximaOf(const VolumePtr& volume, const RenderVolumeParam& param)
{
    // Entries of volumes that have gone are dropped; a new volume at the address of an old one
    // therefore never meets the old maxima.
    m_maxima.erase(
        std::remove_if(m_maxima.begin(), m_maxima.end(), [](const KeptMaxima& kept) { return kept.volume.expired(); }),
        m_maxima.end());
    // An entry without maxima is a volume whose maxima did not fit: its frames take every sample
    // until memory has been given back, when they are tried again (not at every frame: a refusal
    // costs a log line).
    const std::uint64_t left = QevDatapackage::PixelBudget::Instance().LeftBytes();
    for (auto kept = m_maxima.begin(); kept != m_maxima.end(); ++kept)
    {
        if (kept->volume.lock() != volume || (kept->maxima && !kept->maxima->Describes(param)))
            continue;
        // A refusal made with 100 bytes left stands while 100 or fewer are left; at 101 the entry
        // is erased and the build is tried again.
        if (kept->maxima || left <= kept->leftWhenRefused)
            return kept->maxima.get();
        // Erasing invalidates `kept`, so the loop has to end right here.
        m_maxima.erase(kept);
        break;
    }
    // Made ahead by the volume's build or by another scene; else here, where a build that stopped
    // leaves nothing and the next frame builds again from the start.
    std::shared_ptr<const VolumeMaxima> maxima = VolumeMaxima::Shared(volume, param);
    if (!maxima)
    {
        std::string why;
        maxima = VolumeMaxima::Build(param, GetStopRequest(), &why);
        // An empty reason means the build was stopped, and nothing is stored. A refusal gives a
        // reason and goes on to be stored, with null maxima, so that the next frame does not try
        // again.
        if (!maxima && why.empty())
            return nullptr;
        if (!maxima)
            OFLOG_WARN(SceneLogger(), "Render3DScene: " << why << "; the projection takes every sample");
        else
            VolumeMaxima::Share(volume, maxima);
    }
    // `left` was read before the build, so a later call compares its budget with what this attempt
    // started from.
    m_maxima.push_back(KeptMaxima{volume, maxima, left});
    return maxima.get();
}

// The line is put together first and written in one call. The label's separator is a literal of
// its own because a digit directly after \x9A would be read as part of the escape.
void PrintRenderTime(const char* label, long long milliseconds)
{
    // Full-width colon, as the viewer has always printed it.
    const std::string line = std::string(label) + "\xEF\xBC\x9A" + std::to_string(milliseconds) + "ms\n";
    std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cout.flush();
}

} // namespace VornDicomScene
