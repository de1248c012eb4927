/*
 * Forwards news of added or changed records from the data tree to the navigation pane of one main
 * window. The three add handlers share one path: fetch the pane through the frame, insert the item
 * at the given index, then lay the pane out again. The frame pointer is set once in the
 * constructor and read at each call, so a pane created later is picked up without registering
 * again.
 */
#include "shell/DataNotifier.h"

#include "shell/MainFrm.h"
#include "shell/NavigateContentPanel.h"
#include "shell/NavigatePanel.h"

DataNotifier::DataNotifier(CMainFrame* frame) : m_pFrame(frame)
{
}

DataNotifier::~DataNotifier() = default;

void DataNotifier::NotifyPatientAdded(const std::shared_ptr<QevDatapackage::QevDicomPatient>& patient,
                                      const std::int32_t& index)
{
    NavigatePanel* pane = m_pFrame ? m_pFrame->GetNavigatePanel() : nullptr;
    // With no frame or no pane yet the notification is dropped, not queued.
    if (!pane)
        return;
    pane->GetContent()->InsertPatient(patient, index);
    pane->UpdateLayout();
}

void DataNotifier::NotifyStudyAdded(const std::shared_ptr<QevDatapackage::QevDicomStudy>& study,
                                    const std::int32_t& index)
{
    NavigatePanel* pane = m_pFrame ? m_pFrame->GetNavigatePanel() : nullptr;
    if (!pane)
        return;
    pane->GetContent()->InsertStudy(study, index);
    pane->UpdateLayout();
}

void DataNotifier::NotifySeriesAdded(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series,
                                     const std::int32_t& index)
{
    NavigatePanel* pane = m_pFrame ? m_pFrame->GetNavigatePanel() : nullptr;
    if (!pane)
        return;
    pane->GetContent()->InsertSeries(series, index);
    pane->UpdateLayout();
}

void DataNotifier::NotifySeriesUpdated(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series)
{
    // No UpdateLayout here, unlike the add handlers: an update inserts no item.
    if (NavigatePanel* pane = m_pFrame ? m_pFrame->GetNavigatePanel() : nullptr)
        pane->GetContent()->UpdateSeries(series);
}
