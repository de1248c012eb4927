/*
 * Keeps one series and its display state in a single shared SeriesDataModel and drives all cells
 * from it. Commands that arrive on the drag model are written into that model by the observers
 * attached in BuildObservers, while LoadSeries and SetColorTable write into it directly. In both
 * cases a notification of the model lets the data observer carry the change to the cells. Init has
 * to come before the rest, since without its models the other methods do nothing or report
 * failure, and BuildObservers has to run again whenever the set of shown cells changes.
 */
#include "workflow/WorkFlowCascadeControl.h"

#include <vector>

#include "cells/Cell.h"
#include "cells/DragMoveModel.h"
#include "cells/ModelChange.h"
#include "cells/TDCell.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "workflow/CasCadePageObserver.h"
#include "workflow/ModelId.h"
#include "workflow/SeriesDataModel.h"
#include "workflow/SeriesDataObserver.h"
#include "workflow/SynchronizeModel.h"
#include "workflow/ToolBarContent.h"
#include "workflow/ToolId.h"

WorkFlowCascadeControl::WorkFlowCascadeControl()
{
    ShowViewerScrollBar = true;
    ShowReferenceLine = true;
    ShowNavigatePanel = false;
}

WorkFlowCascadeControl::~WorkFlowCascadeControl() = default;

void WorkFlowCascadeControl::Init()
{
    // Has to run first: the SynchronizeModel looked up below comes from the inherited
    // initialisation, and without it the switches would be skipped silently.
    WorkFlow2DControl::Init();
    m_models[ModelImageData] = std::make_shared<SeriesDataModel>();
    if (const std::shared_ptr<SynchronizeModel> sync = GetSynchronizeModel())
    {
        sync->SyncEnabled = true;
        sync->SyncSlicePosition = true;
        sync->SyncZoomPan = true;
        sync->SyncWindowing = true;
        // The base initialisation leaves this switch off, so it must be set here for orientation
        // to count as synchronised like the rest.
        sync->SyncOrientation = true;
    }
}

std::shared_ptr<SeriesDataModel> WorkFlowCascadeControl::GetSeriesDataModel() const
{
    return std::dynamic_pointer_cast<SeriesDataModel>(GetModel(ModelImageData));
}

bool WorkFlowCascadeControl::HasCellScrollBar(const int&) const
{
    return false;
}

void WorkFlowCascadeControl::BuildObservers()
{
    const std::shared_ptr<DragMoveModel> dragModel = GetDragMoveModel();
    const std::shared_ptr<SeriesDataModel> dataModel = GetSeriesDataModel();
    if (!dragModel || !dataModel)
        return;
    // The models outlive a rebuild, so the old observers must go first; otherwise each rebuild
    // would add another set and one drag would be applied several times.
    dragModel->DetachAll();
    dataModel->DetachAll();

    std::vector<std::shared_ptr<Cell>> shown;
    for (const auto& entry : m_cells)
    {
        // An image delegate marks a cell as shown. An empty map entry fails the cast first, so it
        // is never dereferenced.
        if (std::dynamic_pointer_cast<TDCell>(entry.second) && entry.second->GetImageDelegate())
            shown.push_back(entry.second);
    }

    // They change the event cell and the model; the data observer below brings the other cells
    // into line, so none needs a cell list or the synchronisation switches.
    for (const std::shared_ptr<DragMoveObserver>& observer : DragObservers(std::make_shared<CasCadePageObserver>()))
    {
        // Each observer gets both models before it is attached, so no notification can reach it
        // half set up.
        observer->SetDragMoveModel(dragModel);
        observer->SetDataModel(dataModel);
        dragModel->Attach(observer);
    }

    const auto dataObserver = std::make_shared<SeriesDataObserver>();
    dataObserver->SetCells(shown);
    dataObserver->SetSeriesDataModel(dataModel);
    dataModel->Attach(dataObserver);
    // Everything is sent because a newly created cell may hold none of the model's state yet. The
    // observer must already be attached with its cells, or this first hand-over would be lost.
    dataModel->Notify(ChangeAll | ChangeNoRefresh);
}

void WorkFlowCascadeControl::FillToolBarContent(ToolBarContent& content)
{
    // Clearing first keeps a second fill of the same content from doubling the buttons.
    content.RemoveAllButtons();
    AddToolBarButton(content, ID_SPLIT_VIEWPORT);
    AddToolBarMenuButton(content, ID_DISPLAY_IMAGE_TEXT);
    AddToolBarSeparator(content);
    AddToolBarButton(content, ToolPage);
    AddToolBarButton(content, ToolZoom);
    AddToolBarButton(content, ToolPan);
    AddToolBarSeparator(content);
    AddToolBarButton(content, ToolPlaneRotate);
    AddToolBarButton(content, ToolResetCell);
    AddToolBarButton(content, ToolFitWindow);
    AddToolBarMenuButton(content, ID_HOME_WINDOWING);
    AddToolBarSeparator(content);
    AddToolBarMenuButton(content, ID_DEFAULT_COLOR);
    AddToolBarMenuButton(content, ID_ROI);
    AddToolBarMenuButton(content, ID_DELETE_GRAPHICS);
    AddToolBarMenuButton(content, ID_HELP_MENU);
}

bool WorkFlowCascadeControl::LoadSeriesToCell(const std::shared_ptr<Cell>&, const SeriesList& series,
                                              SeriesList& replaced, std::string& error)
{
    return LoadSeries(series, replaced, error);
}

bool WorkFlowCascadeControl::LoadSeries(const SeriesList& series, SeriesList& replaced, std::string& error)
{
    const std::shared_ptr<SeriesDataModel> model = GetSeriesDataModel();
    if (series.empty() || !model)
        return false;
    // Further series in the list are ignored.
    const SeriesPtr& shown = series.front();
    // The model holds its series weakly: an empty one would leave the cells on the old series
    // while the window reported none.
    if (!shown)
    {
        error = kNoSeriesText;
        return false;
    }
    if (!CanBeShown(*shown))
    {
        error = kNoPixelDataText;
        return false;
    }
    // Must be read before SetSeries, which overwrites it. The entry is appended, so earlier
    // contents of the list stay, and loading the series already shown reports that same series as
    // replaced.
    if (const SeriesPtr previous = model->GetSeries())
        replaced.push_back(previous);
    model->SetSeries(shown);
    // The old first image may lie past the new series' last grid; and the cells follow at once,
    // so that they never show the old series while the window names the new one.
    model->ClampFirstImageIndex();
    model->Notify(ChangeAll);
    return true;
}

bool WorkFlowCascadeControl::SetColorTable(const std::shared_ptr<Cell>&, const unsigned char* table, int colorTableId)
{
    const std::shared_ptr<SeriesDataModel> model = GetSeriesDataModel();
    if (!model)
        return false;
    model->SetColorTable(table, colorTableId);
    // Names the colour table as the one thing changed, unlike the full update after a new series.
    model->Notify(ChangeColorTable);
    return true;
}

int WorkFlowCascadeControl::GetColorTableId(const std::shared_ptr<Cell>&) const
{
    const std::shared_ptr<SeriesDataModel> model = GetSeriesDataModel();
    return model ? model->GetColorTableId() : -1;
}
