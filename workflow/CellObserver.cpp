/*
 * Keeps the cell list for derived observers and offers a render request that needs both an image
 * delegate and a scene.
 */
#include "workflow/CellObserver.h"

#include "cells/Cell.h"
#include "scene/SceneBase.h"

CellObserver::CellObserver() = default;

CellObserver::~CellObserver() = default;

void CellObserver::SetCells(const std::vector<std::shared_ptr<Cell>>& cells)
{
    // Copies the pointers, so later changes to the caller's vector have no effect here.
    m_cells = cells;
}

bool CellObserver::RenderCell(const std::shared_ptr<Cell>& cell)
{
    if (!cell || !cell->GetImageDelegate())
        return false;
    const std::shared_ptr<VornDicomScene::SceneBase> scene = cell->GetScene();
    if (!scene)
        return false;
    scene->Render(false);
    return true;
}
