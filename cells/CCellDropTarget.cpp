/*
 * Turns a dropped series record into a series of the open data package: three text fields are read
 * in turn, each the key for one level down, patient, study, then series, and the frame is asked to
 * open the result only when all three lookups succeed.
 */
#include "cells/CCellDropTarget.h"

#include "cells/CCellControl.h"
#include "cells/Cell.h"
#include "cells/ICellFrame.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomPatient.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/records/QevDicomStudy.h"
#include "platform/SeriesDragRecord.h"

#include <QMimeData>

CCellDropTarget::CCellDropTarget(CCellControl* control) : m_control(control)
{
}

bool CCellDropTarget::OnDragEnter(const QMimeData* data) const
{
    return data && data->hasFormat(SeriesDragRecord::kMimeType);
}

bool CCellDropTarget::OnDrop(const QMimeData* data) const
{
    ICellFrame* frame = ICellFrame::Of(m_control);
    // OnDragEnter also turns down null data, so data can be dereferenced below.
    if (!frame || !OnDragEnter(data))
        return false;
    const std::shared_ptr<QevDatapackage::QevDicomPackage> package = frame->GetDicomPackage();
    const std::shared_ptr<Cell> cell = m_control->GetCell();
    if (!package || !cell)
        return false;

    SeriesDragRecord record(data->data(SeriesDragRecord::kMimeType));
    // One string serves all three reads, so each lookup has to come before the next ReadField.
    std::string text;
    if (!record.ReadField(text))
        return false;
    const auto patient = package->GetPatient(text);
    if (!patient || !record.ReadField(text))
        return false;
    const auto study = patient->GetStudy(text);
    if (!study || !record.ReadField(text))
        return false;
    const auto series = study->GetSeries(text);
    if (!series)
        return false;
    frame->OpenSeriesInCell(cell, series);
    return true;
}
