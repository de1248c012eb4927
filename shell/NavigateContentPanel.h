#pragma once

#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class PatientPanel;
class SeriesPanel;
class StudyPanel;

namespace QevDatapackage
{
class QevDicomPatient;
class QevDicomSeries;
class QevDicomStudy;
}

/// The scrolling content of the navigation pane: a patient tile per patient, under it a study
/// tile per study, under each study a series tile per series, stacked top down and as wide as the
/// content. Keeps the tiles' tooltips and the series tiles' selection marks. The pane moves it to
/// scroll. UI thread only.
class NavigateContentPanel : public QWidget
{
    Q_OBJECT

public:
    using SeriesPtr = std::shared_ptr<QevDatapackage::QevDicomSeries>;

    struct StudyBlock
    {
        StudyPanel* study = nullptr;       // Qt child
        std::vector<SeriesPanel*> series;  // Qt children
    };
    struct PatientBlock
    {
        PatientPanel* patient = nullptr;   // Qt child
        std::vector<StudyBlock> studies;
    };

    explicit NavigateContentPanel(QWidget* parent = nullptr);
    ~NavigateContentPanel() override;

    // Insert a tile with its whole subtree (the record's children as the data tree holds them) at
    // `index` among its siblings; an index at or beyond the end appends. A study or series whose
    // patient or study has no tile, and a record that already has one, are left out.
    void InsertPatient(const std::shared_ptr<QevDatapackage::QevDicomPatient>& patient, int index);
    void InsertStudy(const std::shared_ptr<QevDatapackage::QevDicomStudy>& study, int index);
    void InsertSeries(const SeriesPtr& series, int index);

    /// Repaints the tile of the series found by Patient ID, Study and Series Instance UID (its
    /// count may have grown); the thumbnail stays.
    void UpdateSeries(const SeriesPtr& series);
    /// All tiles replaced by one patient tile and one study tile (of the first series) and one
    /// series tile per given series, in list order. Nothing is left for an empty list.
    void RebuildFromSeries(const std::vector<SeriesPtr>& list);
    /// Listed series get the selected mark, all but the first also the secondary one; the others
    /// lose both.
    void SelectSeries(const std::vector<SeriesPtr>& list);
    /// Repaints every patient and series tile and renews its tooltip (the hide-patient-data flag
    /// changed).
    void UpdatePatientPanels();
    /// Removes every tile.
    void Clear();

    /// Sum of the patient blocks' heights.
    int GetContentHeight() const;
    static int GetPatientBlockHeight(const PatientBlock& block);
    /// Stacks every tile from `top`, each as wide as the content.
    void LayoutPanels(int top = 0);
    /// Moves the content to (0, y) with the given size.
    void ScrollTo(int y, int width, int height);

    /// A series tile was pressed: it becomes the only selected tile. Secondary marks stay.
    void OnSeriesSelected(const QevDatapackage::QevDicomSeries* series);

    const std::vector<PatientBlock>& GetBlocks() const { return m_blocks; }
    /// The tile that shows the series (by identity); null when none.
    SeriesPanel* FindSeriesPanel(const QevDatapackage::QevDicomSeries* series) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PatientPanel* CreatePatientPanel(const std::shared_ptr<QevDatapackage::QevDicomPatient>& patient);
    StudyPanel* CreateStudyPanel(const std::shared_ptr<QevDatapackage::QevDicomStudy>& study);
    SeriesPanel* CreateSeriesPanel(const SeriesPtr& series);
    PatientBlock BuildPatientBlock(const std::shared_ptr<QevDatapackage::QevDicomPatient>& patient);
    StudyBlock BuildStudyBlock(const std::shared_ptr<QevDatapackage::QevDicomStudy>& study);
    PatientBlock* FindPatientBlock(const QevDatapackage::QevDicomPatient* patient);

    std::vector<PatientBlock> m_blocks;
    std::map<const QevDatapackage::QevDicomSeries*, SeriesPanel*> m_seriesIndex;
};
