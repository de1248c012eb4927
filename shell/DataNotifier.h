#pragma once

#include "dicomdata/records/IDataNotifier.h"

class CMainFrame;

/// Keeps one window's navigation pane in step with the data tree while images are added: new
/// patients, studies and series get their tiles, a series that grew repaints its tile. Called
/// synchronously by QevDicomPackage::AddImages on the UI thread.
class DataNotifier : public QevDatapackage::IDataNotifier
{
public:
    /// `frame` is not owned and outlives every AddImages call made with this notifier.
    explicit DataNotifier(CMainFrame* frame);
    ~DataNotifier() override;

    void NotifyPatientAdded(const std::shared_ptr<QevDatapackage::QevDicomPatient>& patient,
                            const std::int32_t& index) override;
    void NotifyStudyAdded(const std::shared_ptr<QevDatapackage::QevDicomStudy>& study,
                          const std::int32_t& index) override;
    void NotifySeriesAdded(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series,
                           const std::int32_t& index) override;
    void NotifySeriesUpdated(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series) override;

private:
    CMainFrame* m_pFrame;
};
