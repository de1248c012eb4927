#pragma once

#include <memory>
#include <vector>

#include "workflow/CellObserver.h"

class MPRCell;
class MPRModel;

/// Brings every shown MPR cell of a 3D window into line with the MPRModel on its ModelChange bits:
/// the slice through the cross point (each cell is rendered on a cross-point change, so its
/// cross-hair moves), the in-plane centre, the zoom and the two directions of its plane type.
/// Renders the cells it changed unless the bits hold ChangeNoRefresh. UI thread only.
class MPRObserver : public CellObserver
{
public:
    MPRObserver();
    ~MPRObserver() override;

    void Update(int bits) override;

    void SetMPRModel(const std::shared_ptr<MPRModel>& model) { m_model = model; }
    /// The MPR cells it moves, from the control that made them.
    void SetMPRCells(const std::vector<std::shared_ptr<MPRCell>>& cells) { m_mprCells = cells; }

private:
    std::weak_ptr<MPRModel> m_model;
    std::vector<std::shared_ptr<MPRCell>> m_mprCells;
};
