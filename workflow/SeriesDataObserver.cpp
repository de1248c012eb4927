/*
 * Brings each cell into line with the shared series model, one change bit at a time. The Apply
 * helpers compare the cell with the model, write only a difference and report whether they did;
 * Update gathers these answers so that a cell is rendered at most once per call. The series goes
 * in first, before the index and view settings that follow. Without a live model or series nothing
 * happens.
 */
#include "workflow/SeriesDataObserver.h"

#include <cmath>

#include "cells/Cell.h"
#include "cells/ModelChange.h"
#include "scene/SceneBase.h"
#include "workflow/LUTUtility.h"
#include "workflow/SeriesDataModel.h"

using VornDicomArithmetic::Vector2D;

namespace
{
constexpr double kPanTolerance = 1e-7;

// A cell without a scene counts as zoom 1.
double ZoomOf(const Cell& cell)
{
    const std::shared_ptr<VornDicomScene::SceneBase> scene = cell.GetScene();
    return scene ? scene->GetZoomFactor() : 1.0;
}

bool ApplyImageIndex(Cell& cell, int index)
{
    if (cell.GetImageIndex() == index)
        return false;
    cell.SetImageIndex(index);
    return true;
}

// Compares exactly, so even the smallest difference in width or centre is applied.
bool ApplyWindow(Cell& cell, const SeriesDataModel& model)
{
    double width = 0.0, center = 0.0;
    if (!model.GetWindow(width, center))
        return false;
    double cellWidth = 0.0, cellCenter = 0.0;
    cell.GetWindowLevel(cellWidth, cellCenter);
    if (cellWidth == width && cellCenter == center)
        return false;
    cell.SetWindowLevel(width, center);
    return true;
}

bool ApplyColorTable(Cell& cell, const SeriesDataModel& model)
{
    // All 768 bytes: tables that share their first entries (two of one colour family) differ later.
    const unsigned char* table = model.GetColorTable();
    if (LUTUtility::IsSameTable(cell.GetColorTable(), table))
        return false;
    cell.SetColorTable(table);
    return true;
}

// Translate takes a shift, not a position: a pan of (5, 0) with the image centre at (2, 0) moves
// by (3, 0). The tolerance keeps rounding residue from causing another render.
bool ApplyPan(Cell& cell, const SeriesDataModel& model)
{
    const Vector2D pan = model.GetPan();
    const Vector2D centre = cell.GetImageCentre();
    if (std::fabs(pan.x - centre.x) <= kPanTolerance && std::fabs(pan.y - centre.y) <= kPanTolerance)
        return false;
    cell.Translate(pan - centre);
    return true;
}

// Zoom takes a factor relative to the present zoom: going from 0.5 to 2.0 passes 4. A cell zoom
// that is zero, negative or NaN cannot serve as divisor, so such a cell is left as it is.
bool ApplyZoom(Cell& cell, const SeriesDataModel& model)
{
    const double zoom = model.GetZoom();
    const double cellZoom = ZoomOf(cell);
    if (zoom == cellZoom || !(cellZoom > 0.0))
        return false;
    cell.Zoom(zoom / cellZoom);
    return true;
}

bool ApplyOrientation(Cell& cell, const SeriesDataModel& model)
{
    Vector2D first, second;
    model.GetOrientation(first, second);
    // Only the first axis is applied: a rotation turns both alike.
    return cell.RotateScreenAxisTo(first);
}
} // namespace

SeriesDataObserver::SeriesDataObserver() = default;

SeriesDataObserver::~SeriesDataObserver() = default;

void SeriesDataObserver::SetSeriesDataModel(const std::shared_ptr<SeriesDataModel>& model)
{
    m_model = model;
}

void SeriesDataObserver::Update(int changes)
{
    const std::shared_ptr<SeriesDataModel> model = m_model.lock();
    if (!model)
        return;
    const std::shared_ptr<QevDatapackage::QevDicomSeries> series = model->GetSeries();
    if (!series)
        return;
    // With a first index of 8, four cells get 8, 9, 10 and 11. An empty entry in the list is
    // skipped and uses up no index.
    int index = model->FirstImageIndex;
    for (const std::shared_ptr<Cell>& cell : m_cells)
    {
        if (!cell)
            continue;
        bool changed = false;
        if ((changes & ChangeData) && cell->GetSeries() != series)
        {
            cell->SetSeries(series);
            changed = true;
        }
        // The helper stands left of the || here and below; the other way round, an earlier change
        // would short-circuit the call and the setting would not be applied.
        if (changes & ChangeImageIndex)
            changed = ApplyImageIndex(*cell, index) || changed;
        if (changes & ChangeWindow)
            changed = ApplyWindow(*cell, *model) || changed;
        if (changes & ChangeColorTable)
            changed = ApplyColorTable(*cell, *model) || changed;
        if (changes & ChangePan)
            changed = ApplyPan(*cell, *model) || changed;
        if (changes & ChangeZoom)
            changed = ApplyZoom(*cell, *model) || changed;
        if (changes & ChangeOrientation)
            changed = ApplyOrientation(*cell, *model) || changed;
        if (changed && !(changes & ChangeNoRefresh))
            RenderCell(cell);
        // The cells past the last image show none (a cell takes any index without a check).
        if (index < 0x7fffffff)
            ++index;
    }
}
