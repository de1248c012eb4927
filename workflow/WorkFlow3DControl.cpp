/*
 * Runs a 3D window in which slice cells and volume-rendering cells share one set of volumes and
 * planes. The volumes, windows and colour tables live in a VolumeDataModel and the slice planes in
 * an MPRModel, both made by Init. Loading, colouring and blending write to a model and then notify
 * it, and the attached observers carry the change into the cells. BuildObservers makes these
 * connections for the cells now shown and has to run again when that set changes. Order matters
 * when loading: the primary volume is set before the fusion volume, and the volumes reach the
 * cells before the planes do.
 */
#include "workflow/WorkFlow3DControl.h"

#include <cmath>
#include <map>
#include <vector>

#include "cells/CommandIds.h"
#include "cells/DragMoveModel.h"
#include "cells/IAction.h"
#include "cells/MPRCell.h"
#include "cells/MPRModel.h"
#include "cells/ModelChange.h"
#include "cells/MouseButtonKey.h"
#include "cells/PlaneType.h"
#include "cells/VRCell.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomImage3D.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/records/QevDicomStudy.h"
#include "foundation/Plane.h"
#include "graphics/CrossHairOverlay.h"
#include "graphics/GraphicOverlay.h"
#include "graphics/ImageTextOverlay.h"
#include "graphics/OrientationOverlay.h"
#include "graphics/ScaleRulerOverlay.h"
#include "platform/ResourceUtility.h"
#include "scene/RenderMPRScene.h"
#include "workflow/ActionDragMove.h"
#include "workflow/ActionGenerator.h"
#include "workflow/ActionManager.h"
#include "workflow/LocateObserver.h"
#include "workflow/MPRFitWindowObserver.h"
#include "workflow/MPRObserver.h"
#include "workflow/MPRPageObserver.h"
#include "workflow/MPRResetObserver.h"
#include "workflow/MPRRotateObserver.h"
#include "workflow/MeasurementToolGenerators.h"
#include "workflow/ModelId.h"
#include "workflow/SynchronizeModel.h"
#include "workflow/THDBlendRatioObserver.h"
#include "workflow/THDPanObserver.h"
#include "workflow/THDWindowingObserver.h"
#include "workflow/THDZoomObserver.h"
#include "workflow/ToolBarContent.h"
#include "workflow/ToolId.h"
#include "workflow/VRFitWindowObserver.h"
#include "workflow/VRResetObserver.h"
#include "workflow/VRRotateObserver.h"
#include "workflow/VolumeDataModel.h"
#include "workflow/VolumeDataObserver.h"

using QevDatapackage::QevDicomImage3D;

namespace
{
// Empty for a cell without an image, which then matches neither "CT" nor "PT" in the comparisons
// below.
std::string ModalityOfImage(const Cell& cell)
{
    const Cell::ImagePtr image = cell.GetImage();
    return image ? image->GetModality() : std::string();
}

// The plain pointer is for comparing identity only: nothing here keeps the series alive after the
// call.
QevDatapackage::QevDicomSeries* SeriesOf(const std::shared_ptr<QevDicomImage3D>& volume)
{
    return volume ? volume->GetSeries().get() : nullptr;
}
} // namespace

WorkFlow3DControl::WorkFlow3DControl() = default;

WorkFlow3DControl::~WorkFlow3DControl() = default;

void WorkFlow3DControl::Init()
{
    WorkFlowControlBase::Init();
    if (const std::shared_ptr<ActionManager> manager = GetActionManager())
    {
        RegisterMeasurementToolGenerators(*manager);
        // MapTool sends the cells of this window to these two ids, so they need a generator before
        // the first cell is created.
        manager->RegisterGenerator(ToolPage3D,
                                   std::make_shared<ActionGenerator<ActionDragMove<1513, ToolPage, 1, 1>>>());
        manager->RegisterGenerator(ToolRotate3D,
                                   std::make_shared<ActionGenerator<ActionDragMove<1529, ToolRotate, 1, 1>>>());
    }
    // Set after the base Init, so these are the entries that stay. GetVolumeDataModel and
    // GetMPRModel cast back to exactly these types and return empty if another kind of model is
    // stored here.
    m_models[ModelImageData] = std::make_shared<VolumeDataModel>();
    m_models[ModelMPR] = std::make_shared<MPRModel>();
}

std::shared_ptr<MPRModel> WorkFlow3DControl::GetMPRModel() const
{
    return std::dynamic_pointer_cast<MPRModel>(GetModel(ModelMPR));
}

std::shared_ptr<VolumeDataModel> WorkFlow3DControl::GetVolumeDataModel() const
{
    return std::dynamic_pointer_cast<VolumeDataModel>(GetModel(ModelImageData));
}

// The window keeps one current tool, and each kind of cell gets its own form of it. With ToolPage
// current, a slice cell pages with ToolPage3D while a volume-rendering cell turns with
// ToolRotate3D. A measurement tool stays as it is on a slice and also becomes ToolRotate3D on a
// volume-rendering cell; other tools pass unchanged.
int WorkFlow3DControl::MapTool(bool volumeRenderingCell, int toolId)
{
    if (volumeRenderingCell)
        return toolId == ToolPage || IsMeasurementTool(toolId) ? ToolRotate3D : toolId;
    return toolId == ToolPage ? ToolPage3D : toolId;
}

void WorkFlow3DControl::InstallTool(const std::shared_ptr<Cell>& cell, int toolId)
{
    if (!cell)
        return;
    // Ended while the cell still has the old action, before the mapped tool replaces it.
    EndPendingAction(*cell);
    WorkFlowControlBase::InstallTool(cell, MapTool(std::dynamic_pointer_cast<VRCell>(cell) != nullptr, toolId));
}

void WorkFlow3DControl::CreateCell(std::shared_ptr<Cell>& cell, const int& layoutIndex)
{
    const std::shared_ptr<ActionManager> manager = GetActionManager();
    std::shared_ptr<THDCell> made;
    if (IsVolumeRenderingIndex(layoutIndex))
        made = std::make_shared<VRCell>();
    else
        made = std::make_shared<MPRCell>();
    // The cross-hair and the plane read the index before GetOrCreateCell stores it.
    made->m_index = layoutIndex;
    if (manager)
    {
        // Goes through InstallTool and not straight to the manager, so the current tool is mapped
        // for the kind of cell just made.
        InstallTool(made, manager->CurrentTool);
        made->SetAction(MouseRight, manager->CreateAction(ToolZoom));
        made->SetAction(MouseMiddle, manager->CreateAction(ToolWindowing));
        made->SetAction(MouseLeftRight, manager->CreateAction(ToolPan));
    }

    // Only slices get a cross-hair. It is added first, ahead of the texts and measurements.
    if (std::dynamic_pointer_cast<MPRCell>(made))
    {
        const auto crossHair = std::make_shared<CrossHairOverlay>();
        crossHair->CreateGraphics();
        made->AddOverlay(crossHair);
        if (const auto graphic = crossHair->GetGraphic())
        {
            // The model has to exist by now, so Init must have run before any cell is created.
            graphic->SetMPRModel(GetMPRModel());
            graphic->SetVisible(ShowCrossHair);
        }
    }
    const auto texts = std::make_shared<ImageTextOverlay>();
    texts->CreateGraphics();
    if (const auto graphic = texts->GetGraphic())
        graphic->SetVisible(ShowImageText);
    made->AddOverlay(texts);
    const auto letters = std::make_shared<OrientationOverlay>();
    letters->CreateGraphics();
    made->AddOverlay(letters);
    const auto measurements = std::make_shared<GraphicOverlay>();
    measurements->CreateGraphics();
    made->AddOverlay(measurements);
    const auto ruler = std::make_shared<ScaleRulerOverlay>();
    ruler->CreateGraphics();
    made->AddOverlay(ruler);
    cell = made;
}

void WorkFlow3DControl::BuildObservers()
{
    const std::shared_ptr<DragMoveModel> dragModel = GetDragMoveModel();
    const std::shared_ptr<MPRModel> mprModel = GetMPRModel();
    const std::shared_ptr<VolumeDataModel> volumeModel = GetVolumeDataModel();
    const std::shared_ptr<SynchronizeModel> sync = GetSynchronizeModel();
    // Returns before anything is detached, so the old connections survive. The SynchronizeModel is
    // not required; only the rotate observer receives it.
    if (!dragModel || !mprModel || !volumeModel)
        return;

    // The observers that change what only one kind of cell has get the cells typed.
    std::vector<std::shared_ptr<THDCell>> shown;
    std::vector<std::shared_ptr<MPRCell>> mprCells;
    std::vector<std::shared_ptr<VRCell>> vrCells;
    int firstPlane = 0;
    // True while all shown slices have the same plane type: planes 0, 0, 0 leave it true, while 0,
    // 1, 2 turn it false at the second cell. It also stays true when no slice is shown.
    bool singlePlane = true;
    for (const auto& entry : m_cells)
    {
        const std::shared_ptr<Cell>& cell = entry.second;
        // A cell that no window shows is skipped but stays in m_cells, so it keeps its state for a
        // layout that shows it again.
        if (!cell || !cell->GetImageDelegate())
            continue;
        if (const auto mpr = std::dynamic_pointer_cast<MPRCell>(cell))
        {
            const int plane = GetPlaneType(entry.first);
            if (mprCells.empty())
                firstPlane = plane;
            else if (plane != firstPlane)
                singlePlane = false;
            mprCells.push_back(mpr);
            shown.push_back(mpr);
        }
        else if (const auto vr = std::dynamic_pointer_cast<VRCell>(cell))
        {
            vrCells.push_back(vr);
            shown.push_back(vr);
        }
    }

    // All three models are cleared before anything new is attached. Otherwise a second run would
    // apply each drag twice, and old observers would go on changing cells that are no longer
    // shown.
    dragModel->DetachAll();
    mprModel->DetachAll();
    volumeModel->DetachAll();

    struct Link
    {
        std::shared_ptr<DragMoveObserver> observer;
        std::shared_ptr<VornDicomCommon::IModel> data;
    };
    // The observers that work on volume-rendering cells alone take no data model and get this
    // empty one.
    const std::shared_ptr<VornDicomCommon::IModel> none;
    // These three are made outside the table because they need cells or a model that the common
    // loop below does not set.
    const auto rotate = std::make_shared<MPRRotateObserver>();
    rotate->SetMPRCells(mprCells);
    rotate->SetSynchronizeModel(sync);
    const auto windowing = std::make_shared<THDWindowingObserver>();
    windowing->SetVolumeCells(shown);
    const auto blend = std::make_shared<THDBlendRatioObserver>();
    blend->SetVolumeCells(shown);
    const Link links[] = {{std::make_shared<MPRPageObserver>(), mprModel},
                          {std::make_shared<THDZoomObserver>(), mprModel},
                          {std::make_shared<THDPanObserver>(), mprModel},
                          {rotate, mprModel},
                          {std::make_shared<VRRotateObserver>(), none},
                          {windowing, volumeModel},
                          {blend, volumeModel},
                          {std::make_shared<MPRFitWindowObserver>(), mprModel},
                          {std::make_shared<VRFitWindowObserver>(), none},
                          {std::make_shared<MPRResetObserver>(), mprModel},
                          {std::make_shared<VRResetObserver>(), none},
                          {std::make_shared<LocateObserver>(), mprModel}};
    for (const Link& link : links)
    {
        // Both models are set before Attach, so the observer is complete when the first
        // notification comes.
        link.observer->SetDragMoveModel(dragModel);
        link.observer->SetDataModel(link.data);
        dragModel->Attach(link.observer);
    }

    const auto volumeObserver = std::make_shared<VolumeDataObserver>();
    volumeObserver->SetVolumeCells(shown);
    volumeObserver->SetVolumeDataModel(volumeModel);
    volumeModel->Attach(volumeObserver);
    // Gives the cells their volumes, windows and tables now, because the loops below ask them for
    // modality and plane. ChangeNoRefresh keeps the observer from rendering cells whose
    // orientation is still to be set.
    volumeModel->Notify(ChangeAll | ChangeNoRefresh);

    // Every cell starts upright; a PET slice shows the CT slice of its plane type.
    std::map<int, VornDicomArithmetic::Plane> ctPlanes;
    for (const std::shared_ptr<MPRCell>& mpr : mprCells)
    {
        mpr->SetOrientationFlag(singlePlane);
        mpr->ResetOrientation();
        const int plane = GetPlaneType(mpr->m_index);
        // The first CT slice of each plane type wins. Fused cells are left out, so the plane comes
        // from a cell that shows its volume alone.
        if (ModalityOfImage(*mpr) == "CT" && GetVolumeGroup(mpr->m_index) != VolumeDataModel::kGroupFused &&
            !ctPlanes.count(plane) && mpr->GetMPRScene())
        {
            // GetPlane fills four points; three of them are enough to fix the plane.
            VornDicomArithmetic::Vector3D c[4];
            mpr->GetPlane(c);
            ctPlanes[plane] = VornDicomArithmetic::Plane(c[0], c[1], c[3]);
        }
    }
    for (const std::shared_ptr<VRCell>& vr : vrCells)
    {
        vr->SetOrientationFlag(mprCells.empty() || singlePlane);
        vr->ResetOrientation();
    }
    // A second pass, because a PET cell may come before the CT cell of its plane in m_cells, and
    // ctPlanes is complete only after the first.
    for (const std::shared_ptr<MPRCell>& mpr : mprCells)
    {
        const auto found = ctPlanes.find(GetPlaneType(mpr->m_index));
        if (ModalityOfImage(*mpr) == "PT" && found != ctPlanes.end() && mpr->GetMPRScene())
            mpr->GetMPRScene()->SetPlane(found->second);
    }

    const auto mprObserver = std::make_shared<MPRObserver>();
    mprObserver->SetMPRCells(mprCells);
    mprObserver->SetMPRModel(mprModel);
    mprModel->Attach(mprObserver);
    // Sent last, when the slices have their volumes and orientation, and again without rendering.
    mprModel->Notify(ChangeAll | ChangeNoRefresh);
}

void WorkFlow3DControl::FillToolBarContent(ToolBarContent& content)
{
    content.RemoveAllButtons();
    AddToolBarMenuButton(content, ID_FUSION_VIEWPORT);
    AddToolBarMenuButton(content, ID_DISPLAY_IMAGE_TEXT_3D);
    // The button keeps the common ToolPage id; MapTool picks the 3D tool for each cell.
    AddToolBarButton(content, ToolPage);
    AddToolBarButton(content, ToolZoom);
    AddToolBarButton(content, ToolPan);
    AddToolBarMenuButton(content, ID_ROTATE);
    AddToolBarSeparator(content);
    AddToolBarButton(content, ToolResetMPR);
    AddToolBarButton(content, ToolResetVR);
    AddToolBarButton(content, ToolFitWindow);
    AddToolBarMenuButton(content, ID_HOME_WINDOWING);
    AddToolBarSeparator(content);
    AddToolBarMenuButton(content, ID_DEFAULT_COLOR);
    AddToolBarMenuButton(content, ID_ROI_3D);
    AddToolBarMenuButton(content, ID_DELETE_GRAPHICS_3D);
    AddToolBarSeparator(content);
    AddToolBarButton(content, ID_FUSION);
    AddToolBarButton(content, ID_BLEND_RATIO);
    AddToolBarMenuButton(content, ID_HELP_MENU);
}

// The cell does not matter: the volumes belong to the whole window, so a series dropped on one
// cell changes them all.
bool WorkFlow3DControl::LoadSeriesToCell(const std::shared_ptr<Cell>&, const SeriesList& series, SeriesList& replaced,
                                         std::string& error)
{
    return LoadSeries(series, replaced, error);
}

bool WorkFlow3DControl::LoadSeries(const SeriesList& series, SeriesList& replaced, std::string& error)
{
    const std::shared_ptr<VolumeDataModel> model = GetVolumeDataModel();
    // This and an empty entry in the list return false without an error text; only a failed volume
    // build sets one.
    if (series.empty() || !model)
        return false;
    // All volumes are built before the model is touched, so a failure on the second series leaves
    // the window showing what it had.
    for (const SeriesPtr& one : series)
    {
        if (!one)
            return false;
        // A volume that does not fit beside the pixels held (a second one for fusion, say) is
        // not built and says why.
        std::string why;
        const QevDatapackage::VolumeCheckResult result = one->BuildVolumes(nullptr, &why);
        if (result != QevDatapackage::VolumeCheckSuccess)
        {
            error = why.empty() ? QevDatapackage::GetVolumeCheckMessage(result) : why;
            return false;
        }
    }
    // Another modality fused into a window opened from a PET goes underneath it, as in a pair:
    // the PET becomes the fusion volume, the new series the primary.
    SeriesList fused = series;
    // With a PET open and a CT loaded, `fused` becomes {PET, CT} and takes the two-series branch
    // below, where the swap puts the CT underneath. A PET loaded into a CT window stays a single
    // entry and simply becomes the fusion volume.
    const SeriesPtr primarySeries = GetPrimarySeries();
    if (series.size() == 1 && primarySeries && primarySeries->GetModality() == "PT" &&
        series.front()->GetModality() != "PT")
        fused = {primarySeries, series.front()};
    // Kept for the comparison further down. Holding it also means its address cannot be reused by
    // a new volume in the meantime.
    const std::shared_ptr<QevDicomImage3D> oldPrimary = model->GetPrimaryVolume();
    if (fused.size() == 1)
    {
        // The model returns its registered copy, which is a different object from the series' own
        // volume, so the series are compared instead. Loading the same series again thus keeps its
        // window and colour table.
        const std::shared_ptr<QevDicomImage3D> fusion = model->GetFusionVolume();
        if (!fusion || SeriesOf(fusion) != fused.front().get())
            model->SetFusionVolume(fused.front()->GetVolume(0));
    }
    else
    {
        const SeriesPtr& first = fused[0];
        const SeriesPtr& second = fused[1];
        // Collected before Reset, which releases both volumes. A series that is part of the new
        // pair is not reported: going from {PET} to {PET, CT} replaces nothing.
        for (const std::shared_ptr<QevDicomImage3D>& volume : {model->GetPrimaryVolume(), model->GetFusionVolume()})
        {
            const SeriesPtr old = volume ? volume->GetSeries() : nullptr;
            if (old && old != first && old != second)
                replaced.push_back(old);
        }
        // Also sets the blend ratio back to 0.5, so a new pair starts evenly mixed.
        model->Reset();
        // PET goes over the other modality, never under it.
        const bool swap = first->GetModality() == "PT" && second->GetModality() != "PT";
        // The primary has to come first, since the fusion volume is registered into its model
        // space. For {PET, CT} swap is true and the CT is set here; for two PET series it is false
        // and the given order stays.
        model->SetPrimaryVolume((swap ? second : first)->GetVolume(0));
        model->SetFusionVolume((swap ? first : second)->GetVolume(0));
    }
    // The planes live in the primary's model space: a new primary starts them afresh, as a window
    // opened from it does.
    const std::shared_ptr<MPRModel> planes = GetMPRModel();
    const std::shared_ptr<QevDicomImage3D> newPrimary = model->GetPrimaryVolume();
    // When only a fusion volume was added the primary is the same object, and the planes the user
    // has set are kept.
    if (planes && newPrimary && newPrimary != oldPrimary)
        planes->ResetFromVolume(newPrimary);
    // The volumes go out before the planes, so the cells already hold the new primary when the
    // planes notify.
    model->Notify(ChangeAll);
    // A cell shown before it had a volume took its slice from the volume alone; it follows the
    // planes like the others.
    if (planes)
        planes->Notify(ChangeAll);
    return true;
}

bool WorkFlow3DControl::SetColorTable(const std::shared_ptr<Cell>& cell, const unsigned char* table, int colorTableId)
{
    const std::shared_ptr<VolumeDataModel> model = GetVolumeDataModel();
    const std::shared_ptr<THDCell> thd = std::dynamic_pointer_cast<THDCell>(cell);
    if (!model || !thd)
        return false;
    const int viewKind = VolumeDataModel::ViewKindOf(thd->m_index);
    // The group selects the stored item, and only fused or not fused makes a difference there: a
    // fused slice uses item 3, a slice alone item 1, a volume-rendering cell alone item 2.
    int group = GetVolumeGroup(thd->m_index);
    std::shared_ptr<QevDicomImage3D> volume = thd->GetFusionVolume();
    if (!volume)
    {
        volume = thd->GetVolume();
        // Without a fusion volume the cell shows its volume alone, even at a fused index. The
        // value 0 also serves a cell of the second volume, as groups 0 and 1 share the same item.
        group = VolumeDataModel::kGroupPrimary;
    }
    if (!volume)
        return false;
    model->SetVolumeColorTable(volume, table, colorTableId, viewKind, group);
    // The table reaches the cell through the observer, so other shown cells with the same volume,
    // view kind and group change with it.
    model->Notify(ChangeColorTable);
    return true;
}

int WorkFlow3DControl::GetColorTableId(const std::shared_ptr<Cell>& cell) const
{
    const std::shared_ptr<VolumeDataModel> model = GetVolumeDataModel();
    const std::shared_ptr<THDCell> thd = std::dynamic_pointer_cast<THDCell>(cell);
    if (!model || !thd)
        return ID_DEFAULT_COLOR;
    const int group = GetVolumeGroup(thd->m_index);
    // The cell's own volume would be the primary, which is grey under the fusion. The model
    // answers from the fusion volume instead, or from the primary when there is none.
    if (group == VolumeDataModel::kGroupFused)
        return model->GetColorTableId();
    return model->GetVolumeColorTableId(thd->GetVolume(), VolumeDataModel::ViewKindOf(thd->m_index), group);
}

WorkFlow3DControl::SeriesPtr WorkFlow3DControl::GetPrimarySeries() const
{
    const std::shared_ptr<VolumeDataModel> model = GetVolumeDataModel();
    const std::shared_ptr<QevDicomImage3D> primary = model ? model->GetPrimaryVolume() : nullptr;
    return primary ? primary->GetSeries() : nullptr;
}

bool WorkFlow3DControl::HasFusionVolume() const
{
    const std::shared_ptr<VolumeDataModel> model = GetVolumeDataModel();
    return model && model->GetFusionVolume();
}

bool WorkFlow3DControl::CanFuse() const
{
    const SeriesPtr series = GetPrimarySeries();
    const auto study = series ? series->GetStudy() : nullptr;
    return study && !study->GetSeriesList().empty();
}

bool WorkFlow3DControl::BeginFusion()
{
    const std::shared_ptr<VolumeDataModel> model = GetVolumeDataModel();
    // Only opens the panel for choosing a series; the fusion volume itself arrives later through
    // LoadSeries.
    if (!model || !model->GetPrimaryVolume())
        return false;
    ShowNavigatePanel = true;
    return true;
}

bool WorkFlow3DControl::EndFusion(const std::shared_ptr<Cell>& cell)
{
    const std::shared_ptr<VolumeDataModel> model = GetVolumeDataModel();
    if (!model || !model->GetPrimaryVolume())
        return false;
    model->SetFusionVolume(nullptr);
    // The cells let go of the fusion volume here, before SetColorTable asks the given cell for its
    // volume. The default colour then lands on the primary's plain item and not on the volume just
    // released.
    model->Notify(ChangeAll | ChangeNoRefresh);
    // The result is not used: with no 3D cell given, the fusion has ended all the same.
    SetColorTable(cell, nullptr, ID_DEFAULT_COLOR);
    ShowNavigatePanel = false;
    SetCurrentTool(ToolPage);
    return true;
}

// Compares in whole hundredths: 0.500 and 0.504 give 0.4, which rounds to 0 and counts as the
// same, while 0.500 and 0.507 give 0.7, which rounds to 1.
bool WorkFlow3DControl::SameBlendRatio(double a, double b)
{
    // std::round takes halves away from zero.
    return std::round(std::fabs(a - b) * 100.0) == 0.0;
}

double WorkFlow3DControl::GetBlendRatio() const
{
    const std::shared_ptr<VolumeDataModel> model = GetVolumeDataModel();
    return model ? model->BlendRatio : 0.0;
}

void WorkFlow3DControl::SetBlendRatio(double ratio)
{
    const std::shared_ptr<VolumeDataModel> model = GetVolumeDataModel();
    // An ignored step leaves the stored ratio alone, so small steps add up: from 0.500, a call
    // with 0.503 does nothing and a following 0.507 is taken.
    if (!model || !model->GetFusionVolume() || SameBlendRatio(model->BlendRatio, ratio))
        return;
    model->BlendRatio = ratio;
    model->Notify(ChangeBlendRatio);
}

bool WorkFlow3DControl::GetCommandState(CommandId id, const CommandContext& context, CommandState& state) const
{
    switch (id)
    {
    case ToolResetMPR:
        state = CommandState{true, false};
        return true;
    case ToolResetVR:
        // The layout of the nine planes shows no MIP to reset.
        state = CommandState{!GetShownVRCells().empty(), false};
        return true;
    case ID_BLEND_RATIO:
    case ID_FUSION_VIEWPORT:
        state = CommandState{HasFusionVolume(), false};
        return true;
    default:
        return WorkFlowControlBase::GetCommandState(id, context, state);
    }
}

// The last list names the cell indexes in order of place: 0 to 8 are slices, 9 to 11 volume
// renderings. {0, 3, 6, 10} thus fills a 2 x 2 grid with three slices of one plane and one
// projection. An id that is not listed gets one slice of each plane and cell 9.
WorkFlow3DControl::PlaneLayout WorkFlow3DControl::GetCombinedPlanes(unsigned int commandId)
{
    switch (commandId)
    {
    case ID_COMBINED_AXIAL_PLANE:
        return {2, 2, {}, {0, 3, 6, 10}};
    case ID_COMBINED_CORONAL_PLANE:
        return {2, 2, {}, {1, 4, 7, 10}};
    case ID_COMBINED_SAGITTAL_PLANE:
        return {2, 2, {}, {2, 5, 8, 10}};
    case ID_COMBINED_MULTIPLE_PLANE:
        // Nine planes: a quarter of three rows beside three quarters of 2 x 3.
        return {0, 0, ResourceUtility::LoadXML(IDR_LAYOUT_MULTIPLE_PLANE), {0, 3, 6, 1, 4, 7, 2, 5, 8}};
    default:
        return {2, 2, {}, {6, 7, 8, 9}};
    }
}

void WorkFlow3DControl::ResetMPR(const std::shared_ptr<Cell>& cell)
{
    SendCellCommand(cell, ToolResetMPR);
}

void WorkFlow3DControl::ResetVR()
{
    // The loop runs over a separate list, so it is not disturbed if a command changes m_cells.
    for (const std::shared_ptr<Cell>& cell : GetShownVRCells())
        SendCellCommand(cell, ToolResetVR);
}

std::vector<std::shared_ptr<Cell>> WorkFlow3DControl::GetShownVRCells() const
{
    std::vector<std::shared_ptr<Cell>> shown;
    for (const auto& entry : m_cells)
    {
        const auto vr = std::dynamic_pointer_cast<VRCell>(entry.second);
        // A cell counts only when a window shows it and it has a volume, since without one there
        // is nothing to reset.
        if (vr && vr->GetImageDelegate() && vr->GetVolume())
            shown.push_back(vr);
    }
    return shown;
}
