/*
 * Keeps waiting files in a list of entries, one per series, with two indexes over it. m_bySeries
 * holds list iterators, which stay valid while other entries come and go; m_byStudy sorts a
 * study's series by UID. Append and Take must change the list, both indexes and m_fileCount
 * together.
 */
#include "shell/PendingFiles.h"

#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/records/QevDicomStudy.h"

PendingFiles::PendingFiles() = default;

PendingFiles::~PendingFiles() = default;

const PendingFiles::Entry* PendingFiles::Find(const SeriesPtr& series) const
{
    if (!series)
        return nullptr;
    ++m_steps;
    const auto found = m_bySeries.find(series.get());
    return found == m_bySeries.end() ? nullptr : &*found->second;
}

void PendingFiles::Append(const SeriesPtr& series, const std::vector<std::string>& files)
{
    if (!series || files.empty())
        return;
    m_fileCount += files.size();
    ++m_steps;
    const auto found = m_bySeries.find(series.get());
    if (found != m_bySeries.end())
    {
        std::vector<std::string>& list = found->second->files;
        list.insert(list.end(), files.begin(), files.end());
        return;
    }
    Entry entry;
    entry.series = series;
    entry.files = files;
    // Take uses this stored study, so it finds the right index even if the series has another
    // study by then.
    entry.study = series->GetStudy();
    m_entries.push_back(std::move(entry));
    const Entries::iterator added = std::prev(m_entries.end());
    m_bySeries.emplace(series.get(), added);
    if (added->study)
    {
        // emplace inserts nothing when the UID is already there, and place is then the other
        // series' position; indexed stays false so that Take does not erase it.
        const auto [place, indexed] =
            m_byStudy[added->study.get()].emplace(CountedUid(series->GetSeriesInstanceUID(), m_steps), series);
        added->inStudy = place;
        added->indexed = indexed;
    }
}

std::vector<std::string> PendingFiles::Take(const SeriesPtr& series)
{
    if (!series)
        return {};
    ++m_steps;
    const auto found = m_bySeries.find(series.get());
    if (found == m_bySeries.end())
        return {};
    const Entries::iterator entry = found->second;
    m_bySeries.erase(found);
    if (entry->study && entry->indexed)
    {
        const auto study = m_byStudy.find(entry->study.get());
        if (study != m_byStudy.end())
        {
            study->second.erase(entry->inStudy);
            // The entry may hold the last reference to the study. A key left behind could then
            // match a new study at the same address.
            if (study->second.empty())
                m_byStudy.erase(study);
        }
    }
    std::vector<std::string> files = std::move(entry->files);
    m_fileCount -= files.size();
    m_entries.erase(entry);
    return files;
}

bool PendingFiles::Has(const SeriesPtr& series) const
{
    return Find(series) != nullptr;
}

const std::vector<std::string>& PendingFiles::FilesOf(const SeriesPtr& series) const
{
    // Gives the returned reference something to refer to when there is no entry. A reference to an
    // entry's files ends with Take or Clear.
    static const std::vector<std::string> none;
    const Entry* entry = Find(series);
    return entry ? entry->files : none;
}

PendingFiles::SeriesPtr PendingFiles::Front() const
{
    return m_entries.empty() ? nullptr : m_entries.front().series;
}

PendingFiles::SeriesPtr PendingFiles::LastOfStudy(const QevDatapackage::QevDicomStudy* study) const
{
    if (!study)
        return nullptr;
    ++m_steps;
    const auto found = m_byStudy.find(study);
    // UIDs compare as text, so one ending in .9 comes after one ending in .10.
    return found == m_byStudy.end() || found->second.empty() ? nullptr : found->second.rbegin()->second;
}

void PendingFiles::Clear()
{
    m_entries.clear();
    m_bySeries.clear();
    m_byStudy.clear();
    m_fileCount = 0;
}
