#pragma once

#include <QRect>
#include <QWidget>

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class PatientPanel;
class SeriesPanel;
class StudyPanel;
struct SeriesThumbnail;

namespace QevDatapackage
{
class QevDicomPatient;
class QevDicomSeries;
class QevDicomStudy;
}

/// The scrolling content of the navigation pane: a patient tile per patient, under it a study
/// tile per study, under each study a series tile per series, stacked top down and as wide as the
/// content. The pane moves it to scroll.
///
/// The tree of records is kept here; tile windows exist only for the rows in view (the pane's
/// height at the scrolled place) and are handed from row to row as the view moves, so adding a
/// record, scrolling, selecting or hiding patient data costs what is in view, whatever the number
/// of patients, studies and series. Thumbnails are rendered the first time their tile is shown.
/// UI thread only.
class NavigateContentPanel : public QWidget
{
    Q_OBJECT

public:
    using SeriesPtr = std::shared_ptr<QevDatapackage::QevDicomSeries>;

    struct SeriesEntry
    {
        std::weak_ptr<QevDatapackage::QevDicomSeries> series;
        bool selected = false;
        bool secondary = false;
        std::shared_ptr<SeriesThumbnail> thumbnail; // rendered once the tile is first shown
    };
    struct StudyBlock
    {
        std::weak_ptr<QevDatapackage::QevDicomStudy> study;
        std::vector<SeriesEntry*> series; // owned by the series index
    };
    struct PatientBlock
    {
        std::weak_ptr<QevDatapackage::QevDicomPatient> patient;
        std::vector<std::unique_ptr<StudyBlock>> studies;
        int height = 0;                  // the whole block's
        std::size_t index = 0;           // its place in the list of blocks
        std::vector<int> studyOffsets;   // each study's top within the block, while offsetsValid
        bool offsetsValid = false;
    };

    explicit NavigateContentPanel(QWidget* parent = nullptr);
    ~NavigateContentPanel() override;

    // Insert a row with its whole subtree (the record's children as the data tree holds them) at
    // `index` among its siblings; an index at or beyond the end appends. A study or series whose
    // patient or study has no row, and a record that already has one, are left out.
    void InsertPatient(const std::shared_ptr<QevDatapackage::QevDicomPatient>& patient, int index);
    void InsertStudy(const std::shared_ptr<QevDatapackage::QevDicomStudy>& study, int index);
    void InsertSeries(const SeriesPtr& series, int index);

    /// The series grew: its tile shows the new count, and a thumbnail drawn from an image without
    /// pixels is drawn again once the series has one.
    void UpdateSeries(const SeriesPtr& series);
    /// All rows replaced by one patient and one study (of the first series) and one series row per
    /// given series, in list order. Nothing is left for an empty list.
    void RebuildFromSeries(const std::vector<SeriesPtr>& list);
    /// Listed series get the selected mark, all but the first also the secondary one; the others
    /// lose both.
    void SelectSeries(const std::vector<SeriesPtr>& list);
    /// The tiles in view show the hide-patient-data flag as it is now (texts and tooltips); the
    /// others do when they come into view.
    void UpdatePatientPanels();
    /// Removes every row.
    void Clear();

    /// Sum of the patient blocks' heights.
    int GetContentHeight() const { return m_contentHeight; }
    static int GetPatientBlockHeight(const PatientBlock& block) { return block.height; }
    /// Gives the rows in view their tiles, each as wide as the content.
    void LayoutPanels();
    /// Moves the content to (0, y) with the given size.
    void ScrollTo(int y, int width, int height);

    /// A series tile was pressed: it becomes the only selected one. Secondary marks stay.
    void OnSeriesSelected(const QevDatapackage::QevDicomSeries* series);

    const std::vector<std::unique_ptr<PatientBlock>>& GetBlocks() const { return m_blocks; }
    /// The series' row in content coordinates; empty when it has none.
    QRect GetSeriesRect(const QevDatapackage::QevDicomSeries* series);
    /// Whether the series' row carries the selected mark (false without a row).
    bool IsSeriesSelected(const QevDatapackage::QevDicomSeries* series) const;
    /// The series' row; null when it has none.
    const SeriesEntry* FindSeriesEntry(const QevDatapackage::QevDicomSeries* series) const;
    /// The tile that shows the row now; null when the row is out of view or there is none.
    SeriesPanel* FindSeriesPanel(const QevDatapackage::QevDicomSeries* series);
    PatientPanel* FindPatientPanel(const QevDatapackage::QevDicomPatient* patient);
    StudyPanel* FindStudyPanel(const QevDatapackage::QevDicomStudy* study);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    template <class Tile>
    struct TilePool
    {
        std::vector<Tile*> tiles;                        // Qt children
        std::unordered_map<const void*, Tile*> bound;    // row -> tile in view
    };
    struct StudyPlace
    {
        PatientBlock* patient = nullptr;
        StudyBlock* study = nullptr;
    };
    struct SeriesPlace
    {
        PatientBlock* patient = nullptr;
        StudyBlock* study = nullptr;
        std::unique_ptr<SeriesEntry> entry;
    };

    std::unique_ptr<StudyBlock> BuildStudyBlock(const std::shared_ptr<QevDatapackage::QevDicomStudy>& study,
                                                PatientBlock& patient, const std::vector<SeriesPtr>& series);
    SeriesEntry* AddSeriesEntry(const SeriesPtr& series, PatientBlock& patient, StudyBlock& study);
    void Grow(PatientBlock& block, int by);
    /// A row was added to `block` (or the block itself, `added`, numbered already), at `rowTop`
    /// below the block's top: the places below are computed again, and the tiles follow at once
    /// when the row lies above the end of the view (the rows below it moved).
    void RowsChanged(PatientBlock& block, bool added, int rowTop);
    /// Gives every row in view a tile at its place and puts the other tiles away.
    void SyncTiles();
    /// Patient tops, computed again from the first block that changed.
    void UpdateTops();
    const std::vector<int>& StudyOffsets(PatientBlock& block);
    void Mark(SeriesEntry& entry, bool selected, bool secondary);
    SeriesPanel* BoundTile(const SeriesEntry* entry) const;
    std::pair<int, int> ViewRange() const;

    std::vector<std::unique_ptr<PatientBlock>> m_blocks;
    std::unordered_map<const QevDatapackage::QevDicomPatient*, PatientBlock*> m_patientIndex;
    std::unordered_map<const QevDatapackage::QevDicomStudy*, StudyPlace> m_studyIndex;
    // By the record's address; owns the entries.
    std::map<const QevDatapackage::QevDicomSeries*, SeriesPlace> m_seriesIndex;
    std::vector<SeriesEntry*> m_marked; // entries with a mark, so that a new selection clears only them
    int m_contentHeight = 0;

    std::vector<int> m_patientTops;    // valid below m_topsValidUpTo
    std::size_t m_topsValidUpTo = 0;

    TilePool<PatientPanel> m_patientTiles;
    TilePool<StudyPanel> m_studyTiles;
    TilePool<SeriesPanel> m_seriesTiles;
};
