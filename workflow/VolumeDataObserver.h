#pragma once

#include <memory>
#include <vector>

#include "workflow/CellObserver.h"

class THDCell;
class VolumeDataModel;

/// Gives every shown cell of a 3D window what the VolumeDataModel holds for it on its ModelChange
/// bits: the volumes of its group (primary alone, second alone, or the second fused over the
/// primary; a MIP cell shows the PET volume when there is one), the blend ratio of the fused cells,
/// the windows of its view kind and the colour tables (a fused cell colours the fusion volume and
/// shows the primary in grey). Renders the cells it changed unless the bits hold ChangeNoRefresh.
/// UI thread only.
class VolumeDataObserver : public CellObserver
{
public:
    VolumeDataObserver();
    ~VolumeDataObserver() override;

    void Update(int bits) override;

    void SetVolumeDataModel(const std::shared_ptr<VolumeDataModel>& model) { m_model = model; }
    /// The cells it gives volumes, from the control that made them.
    void SetVolumeCells(const std::vector<std::shared_ptr<THDCell>>& cells) { m_volumeCells = cells; }

private:
    std::weak_ptr<VolumeDataModel> m_model;
    std::vector<std::shared_ptr<THDCell>> m_volumeCells;
};
