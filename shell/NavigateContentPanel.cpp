#include "shell/NavigateContentPanel.h"

#include <QResizeEvent>

#include <algorithm>

#include "dicomdata/QevDicomPatient.h"
#include "dicomdata/QevDicomSeries.h"
#include "dicomdata/QevDicomStudy.h"
#include "shell/PatientPanel.h"
#include "shell/SeriesPanel.h"
#include "shell/StudyPanel.h"

namespace
{
template <typename Container, typename Item>
void InsertAt(Container& container, int index, Item&& item)
{
    const auto size = static_cast<int>(container.size());
    const int at = index < 0 ? size : std::min(index, size);
    container.insert(container.begin() + at, std::forward<Item>(item));
}
} // namespace

NavigateContentPanel::NavigateContentPanel(QWidget* parent) : QWidget(parent)
{
}

NavigateContentPanel::~NavigateContentPanel() = default;

PatientPanel* NavigateContentPanel::CreatePatientPanel(const std::shared_ptr<QevDatapackage::QevDicomPatient>& patient)
{
    auto* tile = new PatientPanel(this);
    tile->SetPatient(patient);
    tile->setToolTip(QString::fromStdString(tile->GetTooltipText()));
    tile->show();
    return tile;
}

StudyPanel* NavigateContentPanel::CreateStudyPanel(const std::shared_ptr<QevDatapackage::QevDicomStudy>& study)
{
    auto* tile = new StudyPanel(this);
    tile->SetStudy(study);
    tile->setToolTip(QString::fromStdString(tile->GetTooltipText()));
    tile->show();
    return tile;
}

SeriesPanel* NavigateContentPanel::CreateSeriesPanel(const SeriesPtr& series)
{
    auto* tile = new SeriesPanel(this);
    tile->SetSeries(series);
    tile->setToolTip(QString::fromStdString(tile->GetTooltipText()));
    connect(tile, &SeriesPanel::Pressed, this,
            [this](SeriesPanel* pressed) { OnSeriesSelected(pressed->GetSeries().get()); });
    m_seriesIndex[series.get()] = tile;
    tile->show();
    return tile;
}

NavigateContentPanel::StudyBlock NavigateContentPanel::BuildStudyBlock(
    const std::shared_ptr<QevDatapackage::QevDicomStudy>& study)
{
    StudyBlock block;
    block.study = CreateStudyPanel(study);
    // Display order, the order in which the data tree counts a new series' index.
    for (const SeriesPtr& series : study->GetSortedSeriesList())
    {
        if (series && !m_seriesIndex.count(series.get()))
            block.series.push_back(CreateSeriesPanel(series));
    }
    return block;
}

NavigateContentPanel::PatientBlock NavigateContentPanel::BuildPatientBlock(
    const std::shared_ptr<QevDatapackage::QevDicomPatient>& patient)
{
    PatientBlock block;
    block.patient = CreatePatientPanel(patient);
    for (const auto& study : patient->GetStudies())
    {
        if (study)
            block.studies.push_back(BuildStudyBlock(study));
    }
    return block;
}

NavigateContentPanel::PatientBlock* NavigateContentPanel::FindPatientBlock(const QevDatapackage::QevDicomPatient* patient)
{
    if (!patient)
        return nullptr;
    for (PatientBlock& block : m_blocks)
    {
        if (block.patient->GetPatient().get() == patient)
            return &block;
    }
    return nullptr;
}

void NavigateContentPanel::InsertPatient(const std::shared_ptr<QevDatapackage::QevDicomPatient>& patient, int index)
{
    if (!patient || FindPatientBlock(patient.get()))
        return;
    InsertAt(m_blocks, index, BuildPatientBlock(patient));
    LayoutPanels();
}

void NavigateContentPanel::InsertStudy(const std::shared_ptr<QevDatapackage::QevDicomStudy>& study, int index)
{
    PatientBlock* block = study ? FindPatientBlock(study->GetPatient().get()) : nullptr;
    if (!block)
        return;
    for (const StudyBlock& existing : block->studies)
    {
        if (existing.study->GetStudy() == study)
            return;
    }
    InsertAt(block->studies, index, BuildStudyBlock(study));
    LayoutPanels();
}

void NavigateContentPanel::InsertSeries(const SeriesPtr& series, int index)
{
    if (!series || m_seriesIndex.count(series.get()))
        return;
    const auto study = series->GetStudy();
    PatientBlock* block = study ? FindPatientBlock(study->GetPatient().get()) : nullptr;
    if (!block)
        return;
    for (StudyBlock& studyBlock : block->studies)
    {
        if (studyBlock.study->GetStudy() != study)
            continue;
        InsertAt(studyBlock.series, index, CreateSeriesPanel(series));
        LayoutPanels();
        studyBlock.study->update(); // its "<n> Series" line has grown
        return;
    }
}

void NavigateContentPanel::UpdateSeries(const SeriesPtr& series)
{
    if (!series)
        return;
    for (const PatientBlock& block : m_blocks)
    {
        const auto patient = block.patient->GetPatient();
        if (!patient || patient->GetPatientID() != series->GetPatientID())
            continue;
        for (const StudyBlock& studyBlock : block.studies)
        {
            const auto study = studyBlock.study->GetStudy();
            if (!study || study->GetStudyInstanceUID() != series->GetStudyInstanceUID())
                continue;
            for (SeriesPanel* tile : studyBlock.series)
            {
                const auto shown = tile->GetSeries();
                if (shown && shown->GetSeriesInstanceUID() == series->GetSeriesInstanceUID())
                {
                    tile->RefreshThumbnail();
                    tile->update();
                    return;
                }
            }
            return;
        }
        return;
    }
}

void NavigateContentPanel::RebuildFromSeries(const std::vector<SeriesPtr>& list)
{
    Clear();
    if (list.empty() || !list.front())
        return;
    const auto study = list.front()->GetStudy();
    const auto patient = study ? study->GetPatient() : nullptr;
    if (!study || !patient)
        return;
    PatientBlock block;
    block.patient = CreatePatientPanel(patient);
    StudyBlock studyBlock;
    studyBlock.study = CreateStudyPanel(study);
    for (const SeriesPtr& series : list)
    {
        if (series && !m_seriesIndex.count(series.get()))
            studyBlock.series.push_back(CreateSeriesPanel(series));
    }
    block.studies.push_back(std::move(studyBlock));
    m_blocks.push_back(std::move(block));
    LayoutPanels();
}

void NavigateContentPanel::SelectSeries(const std::vector<SeriesPtr>& list)
{
    for (const auto& [series, tile] : m_seriesIndex)
    {
        const auto found = std::find_if(list.begin(), list.end(),
                                        [series = series](const SeriesPtr& listed) { return listed.get() == series; });
        const bool listed = found != list.end();
        tile->SetSelected(listed);
        tile->SetSecondary(listed && found != list.begin());
    }
}

void NavigateContentPanel::UpdatePatientPanels()
{
    for (const PatientBlock& block : m_blocks)
    {
        block.patient->setToolTip(QString::fromStdString(block.patient->GetTooltipText()));
        block.patient->update();
        // A description may name the patient too.
        for (const StudyBlock& study : block.studies)
            for (SeriesPanel* tile : study.series)
            {
                tile->setToolTip(QString::fromStdString(tile->GetTooltipText()));
                tile->update();
            }
    }
}

void NavigateContentPanel::Clear()
{
    m_seriesIndex.clear();
    for (PatientBlock& block : m_blocks)
    {
        for (StudyBlock& studyBlock : block.studies)
        {
            for (SeriesPanel* tile : studyBlock.series)
                delete tile;
            delete studyBlock.study;
        }
        delete block.patient;
    }
    m_blocks.clear();
}

int NavigateContentPanel::GetPatientBlockHeight(const PatientBlock& block)
{
    int height = PatientPanel::kHeight;
    for (const StudyBlock& studyBlock : block.studies)
        height += StudyPanel::kHeight + SeriesPanel::kHeight * static_cast<int>(studyBlock.series.size());
    return height;
}

int NavigateContentPanel::GetContentHeight() const
{
    int height = 0;
    for (const PatientBlock& block : m_blocks)
        height += GetPatientBlockHeight(block);
    return height;
}

void NavigateContentPanel::LayoutPanels(int top)
{
    // Tiles that keep their place are not touched, so an insertion repaints only what moved.
    const int w = width();
    int y = top;
    for (const PatientBlock& block : m_blocks)
    {
        block.patient->setGeometry(0, y, w, PatientPanel::kHeight);
        y += PatientPanel::kHeight;
        for (const StudyBlock& studyBlock : block.studies)
        {
            studyBlock.study->setGeometry(0, y, w, StudyPanel::kHeight);
            y += StudyPanel::kHeight;
            for (SeriesPanel* tile : studyBlock.series)
            {
                tile->setGeometry(0, y, w, SeriesPanel::kHeight);
                y += SeriesPanel::kHeight;
            }
        }
    }
}

void NavigateContentPanel::ScrollTo(int y, int width, int height)
{
    setGeometry(0, y, width, height);
}

void NavigateContentPanel::OnSeriesSelected(const QevDatapackage::QevDicomSeries* series)
{
    for (const auto& [key, tile] : m_seriesIndex)
        tile->SetSelected(key == series);
}

SeriesPanel* NavigateContentPanel::FindSeriesPanel(const QevDatapackage::QevDicomSeries* series) const
{
    const auto found = m_seriesIndex.find(series);
    return found == m_seriesIndex.end() ? nullptr : found->second;
}

void NavigateContentPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->oldSize().width() != event->size().width())
        LayoutPanels();
}
