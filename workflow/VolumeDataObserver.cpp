#include "workflow/VolumeDataObserver.h"

#include <cmath>
#include <cstring>

#include "cells/ModelChange.h"
#include "cells/PlaneType.h"
#include "cells/THDCell.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "workflow/VolumeDataModel.h"

namespace
{
constexpr int kTableSize = 768;

// Gives the cell the model's window of the volume for its view kind; true when it changed.
bool ApplyWindow(THDCell& cell, const VolumeDataModel& model, const THDCell::VolumePtr& volume, int viewKind)
{
    double width = 0.0, center = 0.0, shownWidth = 0.0, shownCenter = 0.0;
    if (!volume || !model.GetVolumeWindow(volume, width, center, viewKind) ||
        !cell.GetVolumeWindowLevel(volume, shownWidth, shownCenter))
        return false;
    if (std::fabs(shownWidth - width) < 0.001 && std::fabs(shownCenter - center) < 0.001)
        return false;
    return cell.SetVolumeWindowLevel(volume, width, center);
}

bool SameTable(const unsigned char* a, const unsigned char* b)
{
    if (!a || !b)
        return a == b;
    // All three channels: two tables may share their red ramp and differ in green or blue.
    return std::memcmp(a, b, kTableSize) == 0;
}
} // namespace

VolumeDataObserver::VolumeDataObserver() = default;

VolumeDataObserver::~VolumeDataObserver() = default;

void VolumeDataObserver::Update(int bits)
{
    const std::shared_ptr<VolumeDataModel> model = m_model.lock();
    if (!model)
        return;
    const THDCell::VolumePtr primary = model->GetPrimaryVolume();
    const THDCell::VolumePtr second = model->GetFusionVolume();
    for (const std::shared_ptr<THDCell>& cell : m_volumeCells)
    {
        if (!cell)
            continue;
        const int group = GetVolumeGroup(cell->m_index);
        const int viewKind = VolumeDataModel::ViewKindOf(cell->m_index);
        bool changed = false;

        if (bits & ChangeData)
        {
            if (viewKind == ViewKindMPR)
            {
                const THDCell::VolumePtr main = group == VolumeDataModel::kGroupSecond ? second : primary;
                if (cell->GetVolume() != main)
                    cell->SetVolume(main);
                // Leaving fusion releases the fusion volume before this runs: the cell's layer of
                // it has lost its volume already, and goes all the same, with its fused texts.
                if (group == VolumeDataModel::kGroupFused &&
                    (cell->GetFusionVolume() != second || (!second && cell->HasFusionLayer())))
                    cell->SetFusionVolume(second);
                changed = true;
            }
            else
            {
                // The projection shows the PET: the hot spots are what a MIP is for.
                THDCell::VolumePtr shown = primary;
                if (second)
                    shown = primary && primary->GetModality() == "PT" ? primary : second;
                if (cell->GetVolume() != shown)
                {
                    cell->SetVolume(shown);
                    changed = true;
                }
            }
        }
        if ((bits & ChangeBlendRatio) && group == VolumeDataModel::kGroupFused && second && cell->GetFusionVolume() &&
            cell->GetBlendRatio() != model->BlendRatio)
        {
            cell->SetBlendRatio(model->BlendRatio);
            changed = true;
        }
        if (bits & ChangeWindow)
        {
            changed = ApplyWindow(*cell, *model, cell->GetVolume(), viewKind) || changed;
            changed = ApplyWindow(*cell, *model, cell->GetFusionVolume(), viewKind) || changed;
        }
        if (bits & ChangeColorTable)
        {
            THDCell::VolumePtr coloured = cell->GetVolume();
            if (group == VolumeDataModel::kGroupFused && cell->GetFusionVolume())
            {
                // The primary shows in grey under the coloured fusion volume.
                if (cell->GetVolumeColorTable(coloured))
                {
                    cell->SetVolumeColorTable(coloured, nullptr);
                    changed = true;
                }
                coloured = cell->GetFusionVolume();
            }
            if (coloured)
            {
                const unsigned char* wanted = model->GetVolumeColorTable(coloured, viewKind, group);
                if (!SameTable(cell->GetVolumeColorTable(coloured), wanted))
                {
                    cell->SetVolumeColorTable(coloured, wanted);
                    changed = true;
                }
            }
        }
        if (changed && !(bits & ChangeNoRefresh))
            RenderCell(cell);
    }
}
