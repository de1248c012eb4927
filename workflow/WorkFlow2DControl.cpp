/*
 * Sets up the cells of a 2D window, puts series into them and connects them to the drag tools.
 * CreateCell makes a TDCell and gives it its mouse actions and overlays; LoadSeriesToCell later
 * shows a series in it. BuildObservers then works on the cells in m_cells: it prunes those without
 * an image delegate and hands the rest to new observers on the shared drag model. A drag therefore
 * reaches a cell through the model and not directly, so cells added or hidden after BuildObservers
 * are unknown to the observers until it runs again.
 */
#include "workflow/WorkFlow2DControl.h"

#include <vector>

#include "cells/Cell.h"
#include "cells/DragMoveModel.h"
#include "cells/IAction.h"
#include "cells/IGraphicOverlay.h"
#include "cells/MouseButtonKey.h"
#include "cells/TDCell.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "graphics/GraphicOverlay.h"
#include "graphics/ImageTextOverlay.h"
#include "graphics/OrientationOverlay.h"
#include "graphics/ReferenceLineOverlay.h"
#include "graphics/ScaleRulerOverlay.h"
#include "workflow/ActionManager.h"
#include "workflow/CellObserver.h"
#include "workflow/MeasurementToolGenerators.h"
#include "workflow/SynchronizeModel.h"
#include "workflow/TDFitWindowObserver.h"
#include "workflow/TDPageObserver.h"
#include "workflow/TDPanObserver.h"
#include "workflow/TDResetObserver.h"
#include "workflow/TDRotate2DObserver.h"
#include "workflow/TDWindowingObserver.h"
#include "workflow/TDZoomObserver.h"
#include "workflow/ToolBarContent.h"
#include "workflow/ToolId.h"

// A series that is still loading passes even before any pixel data has arrived; only a finished
// one can be refused.
bool WorkFlow2DControl::CanBeShown(const QevDatapackage::QevDicomSeries& series)
{
    // Pixel data that cannot be shown (a file cut short, a compression without a decoder) says
    // why in its cell: refused, such a file alone would leave the cell black. An object without
    // pixel data (a structure set) is refused, leaving the cell as it was.
    return !series.IsLoadCompleted() || series.HoldsPixelData();
}

WorkFlow2DControl::WorkFlow2DControl()
{
    // Set before any cell is made, because AddOverlays reads the flag once, when it builds the
    // reference lines of a new cell.
    ShowReferenceLine = true;
}

WorkFlow2DControl::~WorkFlow2DControl() = default;

void WorkFlow2DControl::Init()
{
    WorkFlowControlBase::Init();
    // The generators have to be registered before CreateCell asks the manager for an action of a
    // measurement tool.
    if (const std::shared_ptr<ActionManager> manager = GetActionManager())
        RegisterMeasurementToolGenerators(*manager);
    if (const std::shared_ptr<SynchronizeModel> sync = GetSynchronizeModel())
    {
        sync->SyncEnabled = true;
        sync->SyncSlicePosition = true;
        sync->SyncZoomPan = true;
        sync->SyncWindowing = false;
        sync->SyncOrientation = false;
    }
}

bool WorkFlow2DControl::HasCellScrollBar(const int&) const
{
    return true;
}

void WorkFlow2DControl::CreateCell(std::shared_ptr<Cell>& cell, const int&)
{
    // The typed pointer is kept until the end, and the caller's pointer is set only when the
    // actions and overlays are in place.
    const auto tdCell = std::make_shared<TDCell>();
    InstallActions(tdCell);
    AddOverlays(tdCell);
    cell = tdCell;
}

void WorkFlow2DControl::InstallActions(const std::shared_ptr<Cell>& cell)
{
    const std::shared_ptr<ActionManager> manager = GetActionManager();
    // Without an action manager the cell is still usable, but has no mouse actions.
    if (!cell || !manager)
        return;
    // A cell made late starts with the tool the window is using now. The action is set directly,
    // not through InstallTool, as a new cell has no pending action to end.
    cell->SetAction(MouseLeft, manager->CreateAction(manager->CurrentTool));
    cell->SetAction(MouseRight, manager->CreateAction(ToolZoom));
    cell->SetAction(MouseMiddle, manager->CreateAction(ToolWindowing));
    cell->SetAction(MouseLeftRight, manager->CreateAction(ToolPan));
    cell->SetAction(MouseHover, manager->CreateAction(ToolStatisticHover));
}

void WorkFlow2DControl::AddOverlays(const std::shared_ptr<Cell>& cell)
{
    // The order is the drawing and hit-testing order.
    const auto texts = std::make_shared<ImageTextOverlay>();
    texts->CreateGraphics();
    if (const auto graphic = texts->GetGraphic())
        graphic->SetVisible(ShowImageText);
    cell->AddOverlay(texts);

    const auto lines = std::make_shared<ReferenceLineOverlay>();
    lines->CreateGraphics();
    // weak_from_this().lock() gives an empty pointer when no shared_ptr owns the control, where
    // shared_from_this would throw.
    if (const auto graphic = lines->GetGraphic())
    {
        graphic->SetVisible(ShowReferenceLine);
        // The lines follow this window's active cell.
        graphic->SetWorkFlowControl(weak_from_this().lock());
    }
    cell->AddOverlay(lines);

    const auto letters = std::make_shared<OrientationOverlay>();
    letters->CreateGraphics();
    cell->AddOverlay(letters);

    // Measurements are added by the tools; the layer has no graphic of its own.
    const auto measurements = std::make_shared<GraphicOverlay>();
    measurements->CreateGraphics();
    cell->AddOverlay(measurements);

    const auto ruler = std::make_shared<ScaleRulerOverlay>();
    ruler->CreateGraphics();
    cell->AddOverlay(ruler);
}

void WorkFlow2DControl::InstallTool(const std::shared_ptr<Cell>& cell, int toolId)
{
    if (!cell)
        return;
    // Comes before the base call, while the cell still holds the old action that has to be
    // finished.
    EndPendingAction(*cell);
    WorkFlowControlBase::InstallTool(cell, toolId);
}

void WorkFlow2DControl::BuildObservers()
{
    const std::shared_ptr<DragMoveModel> dragModel = GetDragMoveModel();
    if (!dragModel)
        return;
    // BuildObservers can run many times; without this each run would add another set of observers,
    // and one drag would be applied several times.
    dragModel->DetachAll();

    std::vector<std::shared_ptr<Cell>> shown;
    // The loop advances by hand, since erase makes the current iterator invalid and returns the
    // next one.
    for (auto it = m_cells.begin(); it != m_cells.end();)
    {
        if (std::dynamic_pointer_cast<TDCell>(it->second) && it->second->GetImageDelegate())
        {
            shown.push_back(it->second);
            ++it;
        }
        else
        {
            // This drops the window's own reference, so the cell is freed unless something else
            // holds it.
            it = m_cells.erase(it);
        }
    }

    // May be empty; it is passed on to the observers unchecked.
    const std::shared_ptr<SynchronizeModel> sync = GetSynchronizeModel();
    for (const std::shared_ptr<DragMoveObserver>& observer : DragObservers(std::make_shared<TDPageObserver>()))
    {
        // The observer gets its cells and models before it is attached, so a notification cannot
        // meet one that is half set up.
        observer->SetCells(shown);
        observer->SetDragMoveModel(dragModel);
        observer->SetSynchronizeModel(sync);
        dragModel->Attach(observer);
    }
}

std::vector<std::shared_ptr<DragMoveObserver>> WorkFlow2DControl::DragObservers(
    std::shared_ptr<DragMoveObserver> pageObserver)
{
    return {std::move(pageObserver),
            std::make_shared<TDZoomObserver>(),
            std::make_shared<TDPanObserver>(),
            std::make_shared<TDRotate2DObserver>(),
            std::make_shared<TDWindowingObserver>(),
            std::make_shared<TDFitWindowObserver>(),
            std::make_shared<TDResetObserver>()};
}

void WorkFlow2DControl::FillToolBarContent(ToolBarContent& content)
{
    // Emptied first, so filling the same content again does not double its buttons.
    content.RemoveAllButtons();
    AddToolBarMenuButton(content, ID_OPEN_DICOM_FOLDERS);
    AddToolBarSeparator(content);
    AddToolBarMenuButton(content, ID_SPLIT_VIEWPORT);
    AddToolBarMenuButton(content, ID_SERIES_SYNCHRONIZATION);
    AddToolBarMenuButton(content, ID_DISPLAY_IMAGE_TEXT);
    AddToolBarSeparator(content);
    AddToolBarButton(content, ToolPage);
    AddToolBarButton(content, ToolZoom);
    AddToolBarButton(content, ToolPan);
    AddToolBarButton(content, ToolPlaneRotate);
    AddToolBarSeparator(content);
    AddToolBarButton(content, ToolResetCell);
    AddToolBarButton(content, ToolFitWindow);
    AddToolBarMenuButton(content, ID_HOME_WINDOWING);
    AddToolBarSeparator(content);
    AddToolBarMenuButton(content, ID_DEFAULT_COLOR);
    AddToolBarMenuButton(content, ID_ROI);
    AddToolBarMenuButton(content, ID_DELETE_GRAPHICS);
    AddToolBarMenuButton(content, ID_CHANGE_UNIT);
    AddToolBarSeparator(content);
    AddToolBarButton(content, ID_OPEN_CASCADE_WINDOW);
    AddToolBarButton(content, ID_OPEN_3D_WINDOW);
    AddToolBarMenuButton(content, ID_HELP_MENU);
}

bool WorkFlow2DControl::LoadSeriesToCell(const std::shared_ptr<Cell>& cell, const SeriesList& series,
                                         SeriesList& replaced, std::string& error)
{
    const std::shared_ptr<TDCell> tdCell = std::dynamic_pointer_cast<TDCell>(cell);
    if (!tdCell)
        return false;
    if (series.empty() || !series.front())
    {
        error = kNoSeriesText;
        return false;
    }
    // The checks up to here change nothing in the cell or in `replaced`, which is what lets a
    // refused series leave the old image standing.
    const SeriesPtr& shown = series.front();
    if (!CanBeShown(*shown))
    {
        error = kNoPixelDataText;
        return false;
    }
    // Read before SetSeries, after which the cell would name the new series. An empty cell adds
    // nothing to `replaced`.
    if (const SeriesPtr previous = tdCell->GetSeries())
        replaced.push_back(previous);
    tdCell->SetSeries(shown);
    // The new series starts without colour table, so the id must not keep naming the old one.
    tdCell->m_colorTableId = TDCell::kDefaultColorTableId;
    CellObserver::RenderCell(cell);
    return true;
}

bool WorkFlow2DControl::LoadSeries(const SeriesList&, SeriesList&, std::string&)
{
    return false;
}

bool WorkFlow2DControl::SetColorTable(const std::shared_ptr<Cell>& cell, const unsigned char* table, int colorTableId)
{
    const std::shared_ptr<TDCell> tdCell = std::dynamic_pointer_cast<TDCell>(cell);
    if (!tdCell)
        return false;
    // The id is kept beside the table because GetColorTableId answers from it alone.
    tdCell->m_colorTableId = colorTableId;
    tdCell->SetColorTable(table);
    CellObserver::RenderCell(cell);
    return true;
}

int WorkFlow2DControl::GetColorTableId(const std::shared_ptr<Cell>& cell) const
{
    const std::shared_ptr<TDCell> tdCell = std::dynamic_pointer_cast<TDCell>(cell);
    return tdCell ? tdCell->m_colorTableId : TDCell::kDefaultColorTableId;
}
