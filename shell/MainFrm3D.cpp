// The commands of a 3D window: fusion of a second series, the blend popup and the layouts of the
// combined planes.

#include "shell/MainFrm.h"

#include <QPoint>

#include <algorithm>
#include <cmath>
#include <vector>

#include "cells/IWorkFlowControl.h"
#include "dicomdata/QevDicomImage3D.h"
#include "dicomdata/QevDicomSeries.h"
#include "dicomdata/QevDicomStudy.h"
#include "foundation/IObserver.h"
#include "platform/ResourceUtility.h"
#include "shell/BlendControl.h"
#include "shell/NavigateContentPanel.h"
#include "shell/NavigatePanel.h"
#include "shell/QevMFCToolBar.h"
#include "shell/QevMFCToolBarButton.h"
#include "shell/VornDicomViewer.h"
#include "workflow/ModelChange.h"
#include "workflow/ModelId.h"
#include "workflow/VolumeDataModel.h"

namespace
{
// A popup whose button is not on the toolbar opens at the top of the client area.
constexpr int kPopupTop = 50;

// A null volume gives a null series, so callers can chain lookups and test only the last result.
std::shared_ptr<QevDatapackage::QevDicomSeries> SeriesOf(const std::shared_ptr<QevDatapackage::QevDicomImage3D>& volume)
{
    return volume ? volume->GetSeries() : nullptr;
}
} // namespace

// Null both when there is no workflow control and when the model under ModelImageData is of
// another type, so each caller has to test the result.
std::shared_ptr<VolumeDataModel> CMainFrame::GetVolumeDataModel() const
{
    return m_spWorkFlowControl
               ? std::dynamic_pointer_cast<VolumeDataModel>(m_spWorkFlowControl->GetModel(ModelImageData))
               : nullptr;
}

// The loading checks ask the application's main window, while the volume comes from this window's
// own model. The answer is true only when the primary volume leads to a study with at least one
// series.
bool CMainFrame::CanStartFusion() const
{
    const CVornDicomViewerApp* app = CVornDicomViewerApp::GetInstance();
    const CMainFrame* main = app ? app->GetMainFrame() : nullptr;
    // A series still arriving could not be fused yet.
    if (!main || main->IsScanning() || !main->GetPendingFiles().IsEmpty())
        return false;
    const std::shared_ptr<VolumeDataModel> model = GetVolumeDataModel();
    // Each lookup yields null when the one before it did, so testing the study at the end covers
    // the whole chain.
    const auto series = model ? SeriesOf(model->GetPrimaryVolume()) : nullptr;
    const auto study = series ? series->GetStudy() : nullptr;
    return study && !study->GetSeriesList().empty();
}

// A toggle whose state is the control's ShowNavigatePanel flag: when set, the call ends the fusion
// and returns early; when clear, it opens the panel on the primary's study.
void CMainFrame::OnFusion()
{
    const std::shared_ptr<VolumeDataModel> model = GetVolumeDataModel();
    if (!model || !model->GetPrimaryVolume() || !m_spWorkFlowControl)
        return;
    if (m_spWorkFlowControl->ShowNavigatePanel)
    {
        // The fusion volume goes before the notification, so whatever reads the model on being
        // notified no longer finds it.
        model->SetFusionVolume(nullptr);
        model->Notify(ChangeAll | ChangeNoRefresh);
        OnDefaultColor();
        // This id has no case of its own in OnCombinedPlanes and takes the default: two by two
        // with cells 6, 7, 8 and 9.
        OnCombinedPlanes(ID_FUSION_VIEWPORT);
        m_spWorkFlowControl->ShowNavigatePanel = false;
        if (m_pNavigatePanel)
            m_pNavigatePanel->hide();
        LayoutViewerPanel();
        m_spWorkFlowControl->SetCurrentTool(ToolPage);
        return;
    }
    const auto series = SeriesOf(model->GetPrimaryVolume());
    const auto study = series ? series->GetStudy() : nullptr;
    // Set even when there is no panel or study to show, so the next call takes the ending branch.
    m_spWorkFlowControl->ShowNavigatePanel = true;
    if (m_pNavigatePanel)
    {
        if (study)
        {
            // The list is rebuilt before SelectSeries, so the primary is selected in the new
            // content and not in the old.
            m_pNavigatePanel->GetContent()->RebuildFromSeries(study->GetSeriesList());
            m_pNavigatePanel->UpdateLayout();
        }
        if (series)
            m_pNavigatePanel->SelectSeries({series});
        m_pNavigatePanel->show();
        m_pNavigatePanel->raise();
    }
    LayoutNavigatePanel();
    LayoutViewerPanel();
}

void CMainFrame::OnBlendRatio()
{
    if (!m_pBlendControl)
        return;
    if (m_pBlendControl->isVisible())
    {
        m_pBlendControl->hide();
        return;
    }
    // Fallback place: the full width below kPopupTop. The height is held at zero or more, as a
    // window 30 high would otherwise give -20.
    QRect place(mapToGlobal(QPoint(0, kPopupTop)), QSize(width(), std::max(0, height() - kPopupTop)));
    if (const QevMFCToolBarButton* button = m_wndToolBar ? m_wndToolBar->FindButton(ID_BLEND_RATIO) : nullptr)
    {
        const QRect face = button->rect();
        // QRect::right() is left + width - 1, hence the added 1: a face from 0 to 39 has its
        // middle at 20.
        const int middle = (face.left() + face.right() + 1) / 2;
        // Centred on the button, with the top edge at the button's bottom, converted from button
        // to screen coordinates.
        place = QRect(button->mapToGlobal(QPoint(middle - CBlendControl::kWidth / 2, face.height())),
                      QSize(CBlendControl::kWidth, CBlendControl::kHeight));
    }
    if (const std::shared_ptr<VolumeDataModel> model = GetVolumeDataModel())
    {
        // The ratios are compared in whole hundredths: 0.504 against 0.50 rounds to 0 and leaves
        // the control alone, 0.51 against 0.50 gives 1 and sets it.
        if (std::round(std::fabs(model->BlendRatio - m_pBlendControl->GetRatio()) * 100.0) != 0.0)
            m_pBlendControl->SetRatio(model->BlendRatio);
    }
    m_pBlendControl->Refresh();
    m_pBlendControl->setGeometry(place);
    m_pBlendControl->show();
    m_pBlendControl->raise();
}

// Each single-plane layout takes every third cell index, from 0, 1 or 2, and adds 10 as its fourth
// cell.
void CMainFrame::OnCombinedPlanes(CommandId id)
{
    switch (id)
    {
    case ID_COMBINED_AXIAL_PLANE:
        SetLayoutWithCells(2, 2, {0, 3, 6, 10});
        break;
    case ID_COMBINED_CORONAL_PLANE:
        SetLayoutWithCells(2, 2, {1, 4, 7, 10});
        break;
    case ID_COMBINED_SAGITTAL_PLANE:
        SetLayoutWithCells(2, 2, {2, 5, 8, 10});
        break;
    case ID_COMBINED_MULTIPLE_PLANE:
        // The nine indexes are the first three of the axial, coronal and sagittal lists above, in
        // that order.
        SetLayoutFromXml(ResourceUtility::LoadXML(IDR_LAYOUT_MULTIPLE_PLANE), {0, 3, 6, 1, 4, 7, 2, 5, 8});
        break;
    default:
        SetLayoutWithCells(2, 2, {6, 7, 8, 9});
        break;
    }
}
