#pragma once

#include <memory>
#include <vector>

#include "cells/IGraphicOverlay.h"
#include "cells/TDCell.h"
#include "cells/THDCell.h"
#include "scene/SceneBase.h"

namespace KastorinTest
{

using OverlayList = std::vector<std::shared_ptr<IGraphicOverlay>>;

/// A 2D cell of width x height pixels with the overlays, then showing the series (none without).
/// Its scene holds the series weakly: the caller keeps it.
std::shared_ptr<TDCell> MakeTDCell(const TDCell::SeriesPtr& series, int width, int height,
                                   const OverlayList& overlays = {});

/// An MPRCell or VRCell fed as a 3D window's control feeds it: the layout index (an MPR cell's
/// plane follows it), the overlays, the size, then the volume.
template <class CellType>
std::shared_ptr<CellType> MakeTHDCell(int index, const THDCell::VolumePtr& volume, int width, int height,
                                      const OverlayList& overlays = {})
{
    auto cell = std::make_shared<CellType>();
    cell->m_index = index;
    for (const auto& overlay : overlays)
        cell->AddOverlay(overlay);
    cell->GetScene()->Resize(width, height);
    cell->SetVolume(volume);
    return cell;
}

} // namespace KastorinTest
