// The frame's dialogs and its layout picker.
#include "shell/MainFrm.h"

#include <QMessageBox>

#include "cells/Cell.h"
#include "cells/IWorkFlowControl.h"
#include "dicomdata/records/DicomTagList.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "foundation/UnicodeText.h"
#include "shell/OpenMultiSeriesDialog.h"
#include "shell/QevMFCToolBar.h"
#include "shell/SeriesLoadingScheduler.h"
#include "shell/ShowTagDialog.h"
#include "shell/StringTable.h"
#include "shell/UserDefineLayout.h"
#include "shell/UserFeedbackDlg.h"

void CMainFrame::OnSplitViewport()
{
    if (m_pUserDefineLayout)
        m_pUserDefineLayout->Toggle(m_wndToolBar->PopupPlace(ID_SPLIT_VIEWPORT, CUserDefineLayout::kSize, false));
}

// Without a package the dialog opens with an empty list. Any result other than Accepted leaves the
// window as it was.
void CMainFrame::OnOpenMultiSeries()
{
    COpenMultiSeriesDialog dialog(this);
    const std::shared_ptr<QevDatapackage::QevDicomPackage> package = GetDicomPackage();
    dialog.SetAllSeries(package ? package->GetAllSeries() : std::vector<SeriesPtr>());
    if (dialog.exec() != QDialog::Accepted)
        return;
    OpenMultiSeries(dialog.GetSelectedSeries());
}

// False means nothing was changed: no series, no workflow control, or more series than GetGrid has
// a grid for. Only the last case shows a message.
bool CMainFrame::OpenMultiSeries(const std::vector<SeriesPtr>& series)
{
    if (series.empty() || !m_spWorkFlowControl)
        return false;
    int rows = 0;
    int columns = 0;
    // Asked before the cells are cleared, so a refused selection does not cost the user the
    // present view.
    if (!COpenMultiSeriesDialog::GetGrid(static_cast<int>(series.size()), rows, columns))
    {
        QMessageBox::warning(this, StringTable::Load(StringTable::kTitle),
                             QString::fromLatin1(COpenMultiSeriesDialog::kTooManySeries), QMessageBox::Ok);
        return false;
    }
    m_spWorkFlowControl->ClearCells(); // fresh cells for the new grid
    SetLayout(rows, columns);
    // Comes after SetLayout, because the series go into the cells of the new grid.
    Scheduler().LoadSeriesIntoLayout(*this, series);
    return true;
}

// Null when there is no active cell or no image to read tags from. The dialog is shown without
// blocking, so it is created on the heap to outlive this call, and the caller gets a pointer to a
// window already on screen.
CShowTagDialog* CMainFrame::OnShowDicomTags()
{
    const std::shared_ptr<Cell> cell = GetActiveCell();
    if (!cell)
        return nullptr;
    std::shared_ptr<QevDatapackage::QevDicomImage> image;
    // A window that shows volumes has no single image to offer from its cell, so the first image
    // of the series stands for it. A cell without a series leaves the image null.
    if (m_kind.ShowsVolumes())
    {
        if (const SeriesPtr series = cell->GetSeries())
            image = series->GetFirstImage();
    }
    else
        image = cell->GetImage();
    if (!image)
        return nullptr;
    // A path of an old medium may hold Latin-1 bytes: the title shows, and masks, what they read.
    auto* dialog = new CShowTagDialog(QString::fromStdString(VornDicomCommon::AsUtf8(image->GetFilePath())),
                                      QevDatapackage::DicomTagList(*image), this);
    dialog->show();
    return dialog;
}

void CMainFrame::OnUserFeedback()
{
    // exec() blocks until the dialog closes, so a local object lives long enough.
    UserFeedbackDlg dialog(this);
    dialog.exec();
}
