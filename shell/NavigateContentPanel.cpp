/*
 * Keeps a tree of patient, study and series rows with their pixel heights and lends tile widgets
 * only to the rows inside the visible range. An insertion fills the tree and the lookup maps, adds
 * to the heights and ends in RowsChanged, which renews the cached tops and rebinds tiles if the
 * change reaches the view. SyncTiles does the binding: it finds the rows in view by binary search
 * over those tops and passes them to Distribute. Selection marks live in the row entries, so they
 * outlast the loss of a tile. Blocks and entries are held by unique_ptr, so raw pointers to them
 * survive growing containers.
 */
#include "shell/NavigateContentPanel.h"

#include <QResizeEvent>

#include <algorithm>

#include "dicomdata/records/QevDicomPatient.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/records/QevDicomStudy.h"
#include "shell/PatientPanel.h"
#include "shell/SeriesPanel.h"
#include "shell/StudyPanel.h"

namespace
{
// Returns where the item went.
template <typename Container, typename Item>
std::size_t InsertAt(Container& container, int index, Item&& item)
{
    const auto size = static_cast<int>(container.size());
    // A negative index appends, as does one beyond the end: with 3 items, -1 and 7 both give 3,
    // while 1 puts the item before the old second one.
    const int at = index < 0 ? size : std::min(index, size);
    container.insert(container.begin() + at, std::forward<Item>(item));
    return static_cast<std::size_t>(at);
}

int StudyHeight(const NavigateContentPanel::StudyBlock& block)
{
    // A study without series still takes the height of its own header row.
    return StudyPanel::kHeight + SeriesPanel::kHeight * static_cast<int>(block.series.size());
}
} // namespace

NavigateContentPanel::NavigateContentPanel(QWidget* parent) : QWidget(parent)
{
}

NavigateContentPanel::~NavigateContentPanel() = default;

// Replaces any entry the series already had, so callers must check first that it has none;
// otherwise rows, marks and pool keys would point to a freed entry. The returned pointer stays
// good until Clear, because the map owns the entry.
NavigateContentPanel::SeriesEntry* NavigateContentPanel::AddSeriesEntry(const SeriesPtr& series, PatientBlock& patient,
                                                                        StudyBlock& study)
{
    SeriesPlace& place = m_seriesIndex[series.get()];
    place.patient = &patient;
    place.study = &study;
    place.entry = std::make_unique<SeriesEntry>();
    place.entry->series = series;
    return place.entry.get();
}

// Registers the study and its series in the maps but changes no height: the caller stores the
// block under the patient and passes its StudyHeight to Grow. The address put in the map stays
// right, since moving the unique_ptr does not move the block.
std::unique_ptr<NavigateContentPanel::StudyBlock> NavigateContentPanel::BuildStudyBlock(
    const std::shared_ptr<QevDatapackage::QevDicomStudy>& study, PatientBlock& patient,
    const std::vector<SeriesPtr>& series)
{
    auto block = std::make_unique<StudyBlock>();
    block->study = study;
    m_studyIndex[study.get()] = StudyPlace{&patient, block.get()};
    for (const SeriesPtr& one : series)
    {
        // The index fills up while the loop runs, so a series repeated within this same list is
        // caught too, not only one that had a row before.
        if (one && !m_seriesIndex.count(one.get()))
            block->series.push_back(AddSeriesEntry(one, patient, *block));
    }
    return block;
}

// Raises both sums together, so that the content height stays the sum of the block heights. The
// tops of the blocks below are stale afterwards, until RowsChanged has run.
void NavigateContentPanel::Grow(PatientBlock& block, int by)
{
    block.height += by;
    m_contentHeight += by;
}

void NavigateContentPanel::InsertPatient(const std::shared_ptr<QevDatapackage::QevDicomPatient>& patient, int index)
{
    if (!patient || m_patientIndex.count(patient.get()))
        return;
    auto block = std::make_unique<PatientBlock>();
    block->patient = patient;
    block->height = PatientPanel::kHeight;
    // The block starts with its header height, so only the total is raised here; Grow would count
    // the header twice in the block. The studies then go through Grow one by one.
    m_contentHeight += PatientPanel::kHeight;
    patient->ForEachStudy([&](const std::shared_ptr<QevDatapackage::QevDicomStudy>& study) {
        // A study that already has a row under some patient stays there and is not shown a second
        // time.
        if (!study || m_studyIndex.count(study.get()))
            return;
        // Display order, the order in which the data tree counts a new series' index.
        block->studies.push_back(BuildStudyBlock(study, *block, study->GetSortedSeriesList()));
        Grow(*block, StudyHeight(*block->studies.back()));
    });
    m_patientIndex[patient.get()] = block.get();
    // Taken before the move below, which leaves `block` empty while the object itself stays where
    // it is.
    PatientBlock& added = *block;
    const std::size_t at = index < 0 ? m_blocks.size() : std::min(static_cast<std::size_t>(index), m_blocks.size());
    m_blocks.insert(m_blocks.begin() + static_cast<std::ptrdiff_t>(at), std::move(block));
    // Patients arrive at the end: nothing to number again but the new block.
    for (std::size_t i = at; i < m_blocks.size(); ++i)
        m_blocks[i]->index = i;
    // The new block has no top of its own yet, hence `added`, and its first row is the block's
    // top, hence 0. The numbering above must be done by now, because RowsChanged reads the block's
    // index.
    RowsChanged(added, true, 0);
}

void NavigateContentPanel::InsertStudy(const std::shared_ptr<QevDatapackage::QevDicomStudy>& study, int index)
{
    if (!study || m_studyIndex.count(study.get()))
        return;
    const auto patient = study->GetPatient();
    // The lookup may run with a null patient: the pointer serves only as a key, and the test after
    // it returns.
    const auto found = m_patientIndex.find(patient.get());
    if (!patient || found == m_patientIndex.end())
        return;
    PatientBlock& block = *found->second;
    // The position is kept because the requested index may have been negative or too large; the
    // height and the row's top below are both read by it.
    const std::size_t at = InsertAt(block.studies, index, BuildStudyBlock(study, block, study->GetSortedSeriesList()));
    Grow(block, StudyHeight(*block.studies[at]));
    const auto tile = m_patientTiles.bound.find(&block);
    if (tile != m_patientTiles.bound.end())
        tile->second->Refresh(); // its texts are those of its first study
    // The new study pushes down the ones after it, so the cached offsets are dropped before the
    // next line asks for them.
    block.offsetsValid = false;
    RowsChanged(block, false, StudyOffsets(block)[at]);
}

void NavigateContentPanel::InsertSeries(const SeriesPtr& series, int index)
{
    if (!series || m_seriesIndex.count(series.get()))
        return;
    const auto study = series->GetStudy();
    const auto found = m_studyIndex.find(study.get());
    if (!study || found == m_studyIndex.end())
        return;
    const StudyPlace place = found->second;
    SeriesEntry* entry = AddSeriesEntry(series, *place.patient, *place.study);
    const std::size_t at = InsertAt(place.study->series, index, entry);
    // One row more for this block; the study's own height is not stored but counted from its
    // series list, which has just grown.
    Grow(*place.patient, SeriesPanel::kHeight);
    const auto tile = m_studyTiles.bound.find(place.study);
    if (tile != m_studyTiles.bound.end())
        tile->second->Refresh(); // its "<n> Series" line has grown
    PatientBlock& block = *place.patient;
    block.offsetsValid = false;
    // A study block does not know its position, so it is searched by address. It is found, because
    // a study enters the index and its patient's list together.
    const auto studyAt = std::find_if(block.studies.begin(), block.studies.end(),
                                      [&place](const auto& one) { return one.get() == place.study; });
    const int studyTop = StudyOffsets(block)[static_cast<size_t>(studyAt - block.studies.begin())];
    // The new row lies below the study's header and the `at` series before it: with a study top of
    // 30, a header of 20 and rows of 50, position 2 gives 150.
    RowsChanged(block, false, studyTop + StudyPanel::kHeight + SeriesPanel::kHeight * static_cast<int>(at));
}

void NavigateContentPanel::UpdateSeries(const SeriesPtr& series)
{
    const auto found = series ? m_seriesIndex.find(series.get()) : m_seriesIndex.end();
    if (found == m_seriesIndex.end())
        return;
    // A row without a tile needs nothing here, as it has no picture on screen to renew.
    if (SeriesPanel* tile = BoundTile(found->second.entry.get()))
    {
        tile->RefreshThumbnail();
        tile->update();
    }
}

void NavigateContentPanel::RebuildFromSeries(const std::vector<SeriesPtr>& list)
{
    // Cleared before the list is looked at, so an empty list, or a first series without study or
    // patient, leaves the panel without rows.
    Clear();
    if (list.empty() || !list.front())
        return;
    const auto study = list.front()->GetStudy();
    const auto patient = study ? study->GetPatient() : nullptr;
    if (!study || !patient)
        return;
    auto block = std::make_unique<PatientBlock>();
    block->patient = patient;
    block->height = PatientPanel::kHeight;
    m_contentHeight = PatientPanel::kHeight;
    // The given list decides the rows and their order, not the study's own. Series of the list are
    // put under this one study without asking each for its own.
    block->studies.push_back(BuildStudyBlock(study, *block, list));
    Grow(*block, StudyHeight(*block->studies.back()));
    m_patientIndex[patient.get()] = block.get();
    PatientBlock& added = *block;
    // It is the only block after Clear, so its default index 0 is already right.
    m_blocks.push_back(std::move(block));
    RowsChanged(added, true, 0);
}

SeriesPanel* NavigateContentPanel::BoundTile(const SeriesEntry* entry) const
{
    const auto bound = m_seriesTiles.bound.find(entry);
    return bound == m_seriesTiles.bound.end() ? nullptr : bound->second;
}

// Changes the entry, then its tile if it has one. An entry that gains its first mark joins
// m_marked, but one that loses its last mark is not taken out; callers do that once they are done.
void NavigateContentPanel::Mark(SeriesEntry& entry, bool selected, bool secondary)
{
    if (entry.selected == selected && entry.secondary == secondary)
        return;
    const bool wasMarked = entry.selected || entry.secondary;
    entry.selected = selected;
    entry.secondary = secondary;
    // The early return has ruled out an unchanged state, so an entry that had no mark must have
    // one now. One that was marked is in the list already and must not enter twice.
    if (!wasMarked)
        m_marked.push_back(&entry);
    if (SeriesPanel* tile = BoundTile(&entry))
    {
        tile->SetSelected(selected);
        tile->SetSecondary(secondary);
    }
}

void NavigateContentPanel::SelectSeries(const std::vector<SeriesPtr>& list)
{
    std::vector<SeriesEntry*> listed;
    for (const SeriesPtr& series : list)
    {
        const auto found = series ? m_seriesIndex.find(series.get()) : m_seriesIndex.end();
        // A series without a row leaves a null in its place, so that positions still match the
        // list: when the first is unknown, the second still gets the secondary mark.
        listed.push_back(found == m_seriesIndex.end() ? nullptr : found->second.entry.get());
    }
    // A copy is walked, so the loop does not depend on what Mark does to the list.
    const std::vector<SeriesEntry*> marked = m_marked;
    for (SeriesEntry* entry : marked)
    {
        // Entries that are listed again are left to the next loop, so a tile whose marks stay the
        // same is not touched at all.
        if (std::find(listed.begin(), listed.end(), entry) == listed.end())
            Mark(*entry, false, false);
    }
    for (size_t i = 0; i < listed.size(); ++i)
    {
        if (listed[i])
            Mark(*listed[i], true, i > 0);
    }
    // Entries left without marks must go now; if they stayed, the next Mark on one of them would
    // push it a second time.
    m_marked.erase(std::remove_if(m_marked.begin(), m_marked.end(),
                                  [](const SeriesEntry* entry) { return !entry->selected && !entry->secondary; }),
                   m_marked.end());
}

void NavigateContentPanel::OnSeriesSelected(const QevDatapackage::QevDicomSeries* series)
{
    const auto found = m_seriesIndex.find(series);
    // An unknown series gives null here, and then every row loses its selected mark and none gains
    // it.
    SeriesEntry* pressed = found == m_seriesIndex.end() ? nullptr : found->second.entry.get();
    const std::vector<SeriesEntry*> marked = m_marked;
    for (SeriesEntry* entry : marked)
    {
        if (entry != pressed)
            Mark(*entry, false, entry->secondary);
    }
    if (pressed)
        Mark(*pressed, true, pressed->secondary);
    m_marked.erase(std::remove_if(m_marked.begin(), m_marked.end(),
                                  [](const SeriesEntry* entry) { return !entry->selected && !entry->secondary; }),
                   m_marked.end());
}

bool NavigateContentPanel::IsSeriesSelected(const QevDatapackage::QevDicomSeries* series) const
{
    const SeriesEntry* entry = FindSeriesEntry(series);
    return entry && entry->selected;
}

const NavigateContentPanel::SeriesEntry* NavigateContentPanel::FindSeriesEntry(
    const QevDatapackage::QevDicomSeries* series) const
{
    const auto found = m_seriesIndex.find(series);
    return found == m_seriesIndex.end() ? nullptr : found->second.entry.get();
}

void NavigateContentPanel::UpdatePatientPanels()
{
    // A description may name the patient too. What is out of view reads the flag when it comes in.
    for (const auto& [row, tile] : m_patientTiles.bound)
        tile->Refresh();
    for (const auto& [row, tile] : m_seriesTiles.bound)
        tile->Refresh();
}

// Hides and unbinds the tiles but keeps the widgets in the pools, where the next rows find them
// for reuse.
void NavigateContentPanel::Clear()
{
    for (auto& [row, tile] : m_patientTiles.bound)
        tile->hide();
    for (auto& [row, tile] : m_studyTiles.bound)
        tile->hide();
    for (auto& [row, tile] : m_seriesTiles.bound)
        tile->hide();
    // The keys are addresses of blocks and entries freed below. Left in place, a later row
    // allocated at the same address would pass for the old one and keep a tile with the old
    // content.
    m_patientTiles.bound.clear();
    m_studyTiles.bound.clear();
    m_seriesTiles.bound.clear();
    m_marked.clear();
    m_blocks.clear();
    m_patientIndex.clear();
    m_studyIndex.clear();
    m_seriesIndex.clear();
    m_patientTops.clear();
    m_topsValidUpTo = 0;
    m_contentHeight = 0;
}

void NavigateContentPanel::RowsChanged(PatientBlock& block, bool added, int rowTop)
{
    // A new block needs its own top computed, while a row added inside a block leaves that block's
    // top alone: for index 2 the tops stay valid up to 2 or 3. The minimum keeps a lower limit set
    // earlier.
    m_topsValidUpTo = std::min(m_topsValidUpTo, added ? block.index : block.index + 1);
    UpdateTops();
    // Only the rows from the new one down have moved: nothing in view changed when it lies below.
    if (m_patientTops[block.index] + rowTop < ViewRange().second)
        SyncTiles();
}

void NavigateContentPanel::LayoutPanels()
{
    SyncTiles();
}

void NavigateContentPanel::UpdateTops()
{
    m_patientTops.resize(m_blocks.size());
    // Each top builds on the one before, so heights of 100, 60 and 80 give 0, 100 and 160. Tops
    // below the limit are reused, and a call with nothing changed does no work.
    for (std::size_t i = m_topsValidUpTo; i < m_blocks.size(); ++i)
        m_patientTops[i] = i == 0 ? 0 : m_patientTops[i - 1] + m_blocks[i - 1]->height;
    m_topsValidUpTo = m_blocks.size();
}

const std::vector<int>& NavigateContentPanel::StudyOffsets(PatientBlock& block)
{
    if (!block.offsetsValid)
    {
        block.studyOffsets.resize(block.studies.size());
        // Offsets count from the block's own top, starting below the patient header, so a change
        // in another block leaves them valid. With a header of 30 and a first study 120 high, they
        // are 30 and 150.
        int offset = PatientPanel::kHeight;
        for (size_t s = 0; s < block.studies.size(); ++s)
        {
            block.studyOffsets[s] = offset;
            offset += StudyHeight(*block.studies[s]);
        }
        block.offsetsValid = true;
    }
    return block.studyOffsets;
}

// Works from the tree and the cached tops, not from tiles, so it also answers for rows out of
// view.
QRect NavigateContentPanel::GetSeriesRect(const QevDatapackage::QevDicomSeries* series)
{
    const auto found = m_seriesIndex.find(series);
    if (found == m_seriesIndex.end())
        return QRect();
    const SeriesPlace& place = found->second;
    UpdateTops();
    const int patientTop = m_patientTops[place.patient->index];
    const std::vector<int>& offsets = StudyOffsets(*place.patient);
    const auto& studies = place.patient->studies;
    for (size_t s = 0; s < studies.size(); ++s)
    {
        if (studies[s].get() != place.study)
            continue;
        const auto& row = place.study->series;
        const auto at = std::find(row.begin(), row.end(), place.entry.get()) - row.begin();
        const int top = patientTop + offsets[s] + StudyPanel::kHeight +
                        SeriesPanel::kHeight * static_cast<int>(at);
        return QRect(0, top, width(), SeriesPanel::kHeight);
    }
    return QRect();
}

std::pair<int, int> NavigateContentPanel::ViewRange() const
{
    // In the pane, what its height shows at the scrolled place; on its own, the whole window.
    if (const QWidget* pane = parentWidget())
    {
        // Scrolling moves this widget up, so y is minus the scrolled distance: at y = -120 in a
        // pane 300 high, the view runs from 120 up to but not including 420.
        const int top = std::max(0, -y());
        return {top, top + pane->height()};
    }
    return {0, height()};
}

namespace
{
// Hands tiles to the rows that want one: a row keeps the tile it has, the others take tiles that
// no row in view keeps, new ones made only when the view holds more rows than ever before.
template <class Tile, class Pool, class Want, class Make, class Bind>
void Distribute(Pool& pool, const std::vector<Want>& wants, int width, int height, Make make, Bind bind)
{
    // The tiles that stay with their row are collected first; only then is it known which others
    // are free to take.
    std::unordered_map<const void*, Tile*> kept;
    for (const Want& want : wants)
    {
        const auto found = pool.bound.find(want.row);
        if (found != pool.bound.end())
            kept.emplace(want.row, found->second);
    }
    std::vector<Tile*> free;
    for (Tile* tile : pool.tiles)
    {
        const bool keeps = std::any_of(kept.begin(), kept.end(), [tile](const auto& entry) { return entry.second == tile; });
        if (!keeps)
            free.push_back(tile);
    }
    // Drops the rows that left the view, so a lookup no longer finds a tile for them. Newly bound
    // rows are added in the loop.
    pool.bound = kept;
    for (const Want& want : wants)
    {
        Tile* tile = nullptr;
        const auto found = kept.find(want.row);
        if (found != kept.end())
            tile = found->second;
        else
        {
            if (free.empty())
            {
                tile = make();
                pool.tiles.push_back(tile);
            }
            else
            {
                tile = free.back();
                free.pop_back();
            }
            // Bound before it is placed and shown, so a reused tile does not appear with its
            // former row's content. A kept tile is not bound again; changes to its record must
            // reach it by a refresh.
            bind(tile, want);
            pool.bound[want.row] = tile;
        }
        tile->setGeometry(0, want.top, width, height);
        // isHidden asks for the tile's own state and not for that of its parents, so nothing is
        // shown or hidden repeatedly while the pane itself is not on screen.
        if (tile->isHidden())
            tile->show();
    }
    for (Tile* tile : free)
    {
        if (!tile->isHidden())
            tile->hide();
    }
}

// `row` is the address of a PatientBlock, StudyBlock or SeriesEntry and also the key in the pool.
// The bind functions cast it back, so one list must hold one kind only. `top` is in content
// coordinates.
struct Want
{
    const void* row;
    int top;
};
} // namespace

void NavigateContentPanel::SyncTiles()
{
    UpdateTops();
    const auto [viewTop, viewBottom] = ViewRange();
    std::vector<Want> patients, studies, series;
    if (viewBottom > viewTop && !m_blocks.empty())
    {
        // The first block that reaches into the view, then rows top down until the view ends.
        size_t i = static_cast<size_t>(
            std::upper_bound(m_patientTops.begin(), m_patientTops.end(), viewTop) - m_patientTops.begin());
        // The search gives the first block that starts beyond the view's top, and the one before
        // it covers that place: with tops 0, 100, 160 and a view from 120 it gives 2, hence block
        // 1.
        i = i == 0 ? 0 : i - 1;
        for (; i < m_blocks.size() && m_patientTops[i] < viewBottom; ++i)
        {
            PatientBlock& block = *m_blocks[i];
            const int blockTop = m_patientTops[i];
            // A block can reach into the view with its header already scrolled out; then only its
            // lower rows want tiles.
            if (blockTop + PatientPanel::kHeight > viewTop)
                patients.push_back({&block, blockTop});
            const std::vector<int>& offsets = StudyOffsets(block);
            size_t s = static_cast<size_t>(
                std::upper_bound(offsets.begin(), offsets.end(), viewTop - blockTop) - offsets.begin());
            // The same step one level down, in block coordinates. While the view starts above the
            // first study, the search gives 0 and stays there.
            s = s == 0 ? 0 : s - 1;
            for (; s < block.studies.size() && blockTop + offsets[s] < viewBottom; ++s)
            {
                const StudyBlock& study = *block.studies[s];
                const int studyTop = blockTop + offsets[s];
                if (studyTop + StudyPanel::kHeight > viewTop)
                    studies.push_back({&study, studyTop});
                const int first = studyTop + StudyPanel::kHeight;
                // Skips the rows wholly above the view by division: with rows of 50 and a view
                // starting 120 below the first, k is 2, the row from 100 to 150. Past the last
                // series the loop simply does not run.
                size_t k = viewTop > first ? static_cast<size_t>((viewTop - first) / SeriesPanel::kHeight) : 0;
                for (; k < study.series.size() && first + SeriesPanel::kHeight * static_cast<int>(k) < viewBottom; ++k)
                    series.push_back({study.series[k], first + SeriesPanel::kHeight * static_cast<int>(k)});
            }
        }
    }
    // Reached with empty lists too, when nothing is in view; Distribute then hides every tile.
    const int w = width();
    Distribute<PatientPanel>(
        m_patientTiles, patients, w, PatientPanel::kHeight, [this] { return new PatientPanel(this); },
        [](PatientPanel* tile, const Want& want) {
            // The tree holds records weakly, so lock gives a null pointer once the record is gone.
            tile->SetPatient(static_cast<const PatientBlock*>(want.row)->patient.lock());
        });
    Distribute<StudyPanel>(
        m_studyTiles, studies, w, StudyPanel::kHeight, [this] { return new StudyPanel(this); },
        [](StudyPanel* tile, const Want& want) {
            tile->SetStudy(static_cast<const StudyBlock*>(want.row)->study.lock());
        });
    Distribute<SeriesPanel>(
        m_seriesTiles, series, w, SeriesPanel::kHeight,
        [this] {
            auto* tile = new SeriesPanel(this);
            // Connected once, when the tile is made. The series is asked for at the press, because
            // by then the tile may show another row than at first.
            connect(tile, &SeriesPanel::Pressed, this,
                    [this](SeriesPanel* pressed) { OnSeriesSelected(pressed->GetSeries().get()); });
            return tile;
        },
        [](SeriesPanel* tile, const Want& want) {
            // The entries are not const themselves, only their addresses in the wants are, so the
            // cast is allowed; it is needed to store the thumbnail.
            auto* entry = static_cast<SeriesEntry*>(const_cast<void*>(want.row));
            // The thumbnail belongs to the entry, so a row that scrolls away and returns on
            // another tile brings the same one along.
            if (!entry->thumbnail)
                entry->thumbnail = std::make_shared<SeriesThumbnail>();
            tile->SetSeries(entry->series.lock(), entry->thumbnail);
            // Both marks are set whatever their value, since a reused tile still carries those of
            // its former row.
            tile->SetSelected(entry->selected);
            tile->SetSecondary(entry->secondary);
        });
}

SeriesPanel* NavigateContentPanel::FindSeriesPanel(const QevDatapackage::QevDicomSeries* series)
{
    const auto found = m_seriesIndex.find(series);
    return found == m_seriesIndex.end() ? nullptr : BoundTile(found->second.entry.get());
}

PatientPanel* NavigateContentPanel::FindPatientPanel(const QevDatapackage::QevDicomPatient* patient)
{
    const auto found = m_patientIndex.find(patient);
    if (found == m_patientIndex.end())
        return nullptr;
    // Two lookups: the record leads to its block, and the block's address is the key under which
    // the pool knows the tile.
    const auto bound = m_patientTiles.bound.find(found->second);
    return bound == m_patientTiles.bound.end() ? nullptr : bound->second;
}

StudyPanel* NavigateContentPanel::FindStudyPanel(const QevDatapackage::QevDicomStudy* study)
{
    const auto found = m_studyIndex.find(study);
    if (found == m_studyIndex.end())
        return nullptr;
    const auto bound = m_studyTiles.bound.find(found->second.study);
    return bound == m_studyTiles.bound.end() ? nullptr : bound->second;
}

void NavigateContentPanel::ScrollTo(int y, int width, int height)
{
    setGeometry(0, y, width, height);
    // Called explicitly after the move, because ViewRange reads the new y and a mere move causes
    // no resize event.
    LayoutPanels();
}

void NavigateContentPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // In the pane, the rows in view follow the pane's height, not the content's.
    if (event->oldSize().width() != event->size().width() || !parentWidget())
        LayoutPanels();
}
