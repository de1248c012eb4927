/*
 * Keeps the display settings of a primary volume and an optional fusion volume: a window and a
 * colour table for each combination of view kind and group. Setting a volume builds a fresh entry
 * with its initial window; a fusion volume is also registered to the primary, which must therefore
 * be set first. The per-volume getters and setters find the entry through FindParam, then pick the
 * item. Entries do not keep their source volume alive, so lookups fail once its owner lets it go.
 */
#include "workflow/VolumeDataModel.h"

#include <cmath>
#include <cstring>

#include "cells/PlaneType.h"
#include "cells/WindowingUtility.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "foundation/Matrix4x4.h"
#include "workflow/LUTUtility.h"

using QevDatapackage::QevDicomImage3D;
using VornDicomArithmetic::Matrix4x4;

namespace
{

// The window a volume is first shown with. A PT volume without SUV calculator has no rule; it
// shows its own value window rather than a window of width 0.
bool InitialWindow(const std::shared_ptr<QevDicomImage3D>& volume, double& width, double& center)
{
    double w = 0.0, c = 0.0;
    if (WindowingUtility::GetInstance()->GetDefaultWindow(volume, w, c))
    {
        width = w;
        center = c;
        return true;
    }
    // Cleared so that nothing the failed call may have written is mistaken for a window.
    w = c = 0.0;
    volume->GetDefaultWindow(w, c);
    // Rejects NaN, infinite and non-positive widths; the caller's values then stay untouched.
    if (!(std::isfinite(w) && std::isfinite(c) && w > 0.0))
        return false;
    width = w;
    center = c;
    return true;
}

// Builds the entry for a volume. The window is taken from the volume as shown and copied to every
// item, so all views start alike; without a usable one the items keep the window they were
// constructed with.
std::shared_ptr<VolumeDataModel::StoredParam> MakeParam(const std::shared_ptr<QevDicomImage3D>& source,
                                                        const std::shared_ptr<QevDicomImage3D>& shown)
{
    auto param = std::make_shared<VolumeDataModel::StoredParam>();
    param->source = source;
    if (shown != source)
        param->registered = shown;
    double width = 0.0, center = 0.0;
    if (InitialWindow(shown, width, center))
        for (const auto& item : param->items)
        {
            item->width = width;
            item->center = center;
        }
    return param;
}

} // namespace

VolumeDataModel::StoredParam::StoredItemParam::~StoredItemParam() = default;

// Copies 768 bytes, so the caller must supply at least that many and may free its buffer
// afterwards. Null removes the table.
void VolumeDataModel::StoredParam::StoredItemParam::SetTable(const unsigned char* table)
{
    if (!table)
    {
        m_table.reset();
        return;
    }
    // The copy is complete before the old table is released, so even the item's own table can be
    // passed in.
    auto copy = std::make_unique<std::array<unsigned char, 768>>();
    std::memcpy(copy->data(), table, copy->size());
    m_table = std::move(copy);
}

VolumeDataModel::StoredParam::StoredParam()
{
    for (auto& item : items)
        item = std::make_shared<StoredItemParam>();
}

std::shared_ptr<VolumeDataModel::StoredParam::StoredItemParam> VolumeDataModel::StoredParam::GetItem(int viewKind,
                                                                                                   int group) const
{
    // Items are numbered from 1: MPR primary 1, VR primary 2, MPR fused 3, VR fused 4. For VR and
    // fused the sum is 1 + 1 + 2 = 4. A view kind other than MPR counts as VR.
    return GetItemByNumber(1 + (viewKind == ViewKindMPR ? 0 : 1) + (group == kGroupFused ? 2 : 0));
}

std::shared_ptr<VolumeDataModel::StoredParam::StoredItemParam> VolumeDataModel::StoredParam::GetItemByNumber(
    int number) const
{
    if (number < 1 || number > static_cast<int>(items.size()))
        return nullptr;
    return items[number - 1];
}

std::shared_ptr<QevDicomImage3D> VolumeDataModel::StoredParam::GetVolume() const
{
    // The source decides whether the entry is alive: once it has expired the result is null, even
    // if a registered copy is still held here.
    std::shared_ptr<QevDicomImage3D> volume = source.lock();
    if (!volume)
        return nullptr;
    return registered ? registered : volume;
}

// Matches both the original and its registered copy, so callers may ask with either. Null never
// matches, nor does anything after the source has expired.
bool VolumeDataModel::StoredParam::Holds(const std::shared_ptr<QevDicomImage3D>& volume) const
{
    const std::shared_ptr<QevDicomImage3D> alive = source.lock();
    return volume && alive && (volume == alive || volume == registered);
}

VolumeDataModel::VolumeDataModel() = default;

int VolumeDataModel::ViewKindOf(int cellIndex)
{
    return IsVolumeRenderingIndex(cellIndex) ? ViewKindVR : ViewKindMPR;
}

VolumeDataModel::~VolumeDataModel() = default;

// Drops both entries with their windows and tables and restores an even blend; no notification is
// sent.
void VolumeDataModel::Reset()
{
    BlendRatio = 0.5;
    m_primary.reset();
    m_fusion.reset();
}

int VolumeDataModel::GetImageCount() const
{
    return 1;
}

// Fails while a fusion volume is live, because SetVolumeColorTable then refuses a fused table for
// the primary. Without fusion the table lands in the primary's own item.
bool VolumeDataModel::SetColorTable(const unsigned char* table, int colorTableId)
{
    return SetVolumeColorTable(GetPrimaryVolume(), table, colorTableId, ViewKindMPR, kGroupFused);
}

const unsigned char* VolumeDataModel::GetColorTable() const
{
    return GetVolumeColorTable(GetPrimaryVolume(), ViewKindMPR, kGroupFused);
}

int VolumeDataModel::GetColorTableId() const
{
    // With live fusion its table colours the fused views, so its id is the one reported.
    const std::shared_ptr<QevDicomImage3D> fusion = GetFusionVolume();
    return GetVolumeColorTableId(fusion ? fusion : GetPrimaryVolume(), ViewKindMPR, kGroupFused);
}

bool VolumeDataModel::SetWindow(const double& width, const double& center)
{
    return SetVolumeWindow(GetPrimaryVolume(), width, center, ViewKindMPR);
}

bool VolumeDataModel::GetWindow(double& width, double& center) const
{
    return GetVolumeWindow(GetPrimaryVolume(), width, center, ViewKindMPR);
}

void VolumeDataModel::SetPrimaryVolume(const std::shared_ptr<QevDicomImage3D>& volume)
{
    if (!volume)
    {
        m_primary.reset();
        return;
    }
    // Passing the same volume twice marks it as unregistered. Windows and tables stored for an
    // earlier primary are lost.
    m_primary = MakeParam(volume, volume);
}

std::shared_ptr<QevDicomImage3D> VolumeDataModel::GetPrimaryVolume() const
{
    return m_primary ? m_primary->GetVolume() : nullptr;
}

void VolumeDataModel::SetFusionVolume(const std::shared_ptr<QevDicomImage3D>& volume)
{
    if (!volume)
    {
        m_fusion.reset();
        return;
    }
    const std::shared_ptr<QevDicomImage3D> primary = GetPrimaryVolume();
    // Without a primary there is nothing to register to, and an existing fusion entry stays as it
    // was.
    if (!primary)
        return;
    const Matrix4x4& primaryVoxelToPatient = primary->GetVoxelToPatientMatrix();
    if (!primaryVoxelToPatient.IsInvertible())
        return; // nothing sound to register against
    // Fusion voxels through patient space into the primary's model space.
    const Matrix4x4 model =
        primary->GetModelMatrix() * primaryVoxelToPatient.Inverse() * volume->GetVoxelToPatientMatrix();
    const std::shared_ptr<QevDicomImage3D> registered = volume->CloneWithModelMatrix(model);

    // Source and registered copy go into one entry, so windows and tables set through either reach
    // the same items.
    m_fusion = MakeParam(volume, registered);
    if (const unsigned char* hotMetal = LUTUtility::GetInstance()->GetLUT(kFusedColorTableId))
        for (int viewKind : {ViewKindMPR, ViewKindVR})
        {
            const auto item = m_fusion->GetItem(viewKind, kGroupFused);
            if (!item->GetTable())
            {
                item->SetTable(hotMetal);
                item->colorTableId = kFusedColorTableId;
            }
        }
}

std::shared_ptr<QevDicomImage3D> VolumeDataModel::GetFusionVolume() const
{
    return m_fusion ? m_fusion->GetVolume() : nullptr;
}

// The primary is tried first, so a volume serving as both primary and fusion source resolves to
// the primary entry; its registered copy still finds the fusion entry.
std::shared_ptr<VolumeDataModel::StoredParam> VolumeDataModel::FindParam(
    const std::shared_ptr<QevDicomImage3D>& volume) const
{
    if (m_primary && m_primary->Holds(volume))
        return m_primary;
    if (m_fusion && m_fusion->Holds(volume))
        return m_fusion;
    return nullptr;
}

bool VolumeDataModel::SetVolumeWindow(const std::shared_ptr<QevDicomImage3D>& volume, const double& width,
                                      const double& center, int viewKind)
{
    const std::shared_ptr<StoredParam> param = FindParam(volume);
    if (!param)
        return false;
    // Both groups get the same window, so it does not change when fusion is switched on or off.
    // The other view kind is left alone.
    for (int group : {kGroupPrimary, kGroupFused})
    {
        const auto item = param->GetItem(viewKind, group);
        item->width = width;
        item->center = center;
    }
    return true;
}

bool VolumeDataModel::GetVolumeWindow(const std::shared_ptr<QevDicomImage3D>& volume, double& width, double& center,
                                      int viewKind) const
{
    const std::shared_ptr<StoredParam> param = FindParam(volume);
    if (!param)
        return false;
    // Reading one group is enough, since SetVolumeWindow and MakeParam write the same window to
    // both.
    const auto item = param->GetItem(viewKind, kGroupFused);
    width = item->width;
    center = item->center;
    return true;
}

bool VolumeDataModel::HasLiveFusion() const
{
    return static_cast<bool>(GetFusionVolume());
}

// Redirects a fused request on the primary to its primary group when no fusion is live. The group
// is passed by reference, so the caller sees the redirection and must use the changed value.
std::shared_ptr<VolumeDataModel::StoredParam::StoredItemParam> VolumeDataModel::ResolveItem(
    const std::shared_ptr<StoredParam>& param, int viewKind, int& group) const
{
    if (group == kGroupFused && param == m_primary && !HasLiveFusion())
        group = kGroupPrimary;
    return param->GetItem(viewKind, group);
}

bool VolumeDataModel::SetVolumeColorTable(const std::shared_ptr<QevDicomImage3D>& volume, const unsigned char* table,
                                          int colorTableId, int viewKind, int group)
{
    const std::shared_ptr<StoredParam> param = FindParam(volume);
    if (!param)
        return false;
    // The fused views take the fusion volume's table.
    if (group == kGroupFused && param == m_primary && HasLiveFusion())
        return false;
    // This may turn group from fused into primary, which decides below whether a null table means
    // the default fused table or none.
    const auto item = ResolveItem(param, viewKind, group);
    item->colorTableId = colorTableId;
    if (table)
    {
        item->SetTable(table);
        return true;
    }
    if (group == kGroupFused)
        if (const unsigned char* hotMetal = LUTUtility::GetInstance()->GetLUT(kFusedColorTableId))
        {
            item->SetTable(hotMetal);
            // Replaces the id stored above, so id and table keep describing the same colours.
            item->colorTableId = kFusedColorTableId;
            return true;
        }
    // Reached with a null table for the primary group, or when the default fused table is
    // unavailable; the requested id stays stored.
    item->SetTable(nullptr);
    return true;
}

const unsigned char* VolumeDataModel::GetVolumeColorTable(const std::shared_ptr<QevDicomImage3D>& volume, int viewKind,
                                                          int group) const
{
    const std::shared_ptr<StoredParam> param = FindParam(volume);
    return param ? ResolveItem(param, viewKind, group)->GetTable() : nullptr;
}

int VolumeDataModel::GetVolumeColorTableId(const std::shared_ptr<QevDicomImage3D>& volume, int viewKind,
                                           int group) const
{
    const std::shared_ptr<StoredParam> param = FindParam(volume);
    // An unknown or expired volume gives -1.
    return param ? ResolveItem(param, viewKind, group)->colorTableId : -1;
}
