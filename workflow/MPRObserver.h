#pragma once

#include <memory>

#include "workflow/CellObserver.h"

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

private:
    std::weak_ptr<MPRModel> m_model;
};
