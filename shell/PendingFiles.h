#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace QevDatapackage
{
class QevDicomSeries;
class QevDicomStudy;
}

/// Files per series that are neither pre-read nor loaded, kept in the order in which the series
/// first got files, so that "the first pending series" is the same on every run. An entry never
/// holds an empty list. Indexed by series, and per study by Series Instance UID, so that a lookup,
/// an append, a take and a study's last pending series cost the same whatever the number of
/// series or folders pending. UI thread only.
class PendingFiles
{
public:
    using SeriesPtr = std::shared_ptr<QevDatapackage::QevDicomSeries>;

    PendingFiles();
    ~PendingFiles();
    PendingFiles(const PendingFiles&) = delete;
    PendingFiles& operator=(const PendingFiles&) = delete;

    /// Appends the files, in their order, to the series' entry (a new last entry when it has none).
    /// Nothing for an empty series or list.
    void Append(const SeriesPtr& series, const std::vector<std::string>& files);
    /// The series' files; the entry is removed. Empty when it had none.
    std::vector<std::string> Take(const SeriesPtr& series);
    bool Has(const SeriesPtr& series) const;
    /// The series' files, in order; empty when it has none.
    const std::vector<std::string>& FilesOf(const SeriesPtr& series) const;
    /// The first entry's series; empty when there is none.
    SeriesPtr Front() const;
    /// Of the study's series with pending files, the last in Series Instance UID order (the order
    /// in which the study visits its series); empty when none.
    SeriesPtr LastOfStudy(const QevDatapackage::QevDicomStudy* study) const;
    bool IsEmpty() const { return m_entries.empty(); }
    std::size_t Size() const { return m_entries.size(); }
    /// Number of files of every entry together.
    std::size_t FileCount() const { return m_fileCount; }
    void Clear();
    /// Look-ups in the indexes and comparisons of Series Instance UIDs so far: what a choice costs,
    /// for the tests that hold it to what the windows show. The UIDs count their own comparisons,
    /// so a search among a study's series costs what it compares (a walk over the entries one for
    /// each of them), not one for the call.
    std::size_t GetSteps() const { return m_steps; }

private:
    /// A Series Instance UID that counts every comparison it takes part in.
    class CountedUid
    {
    public:
        CountedUid(std::string text, std::size_t& steps) : m_text(std::move(text)), m_steps(&steps) {}
        bool operator<(const CountedUid& other) const
        {
            ++*m_steps;
            return m_text < other.m_text;
        }

    private:
        std::string m_text;
        std::size_t* m_steps;
    };
    /// Per study, its series with pending files in UID order.
    using StudySeries = std::map<CountedUid, SeriesPtr>;

    struct Entry
    {
        SeriesPtr series;
        std::vector<std::string> files;
        // Held so that the study's address names it as long as it is a key below.
        std::shared_ptr<QevDatapackage::QevDicomStudy> study;
        // Its place among the study's series, so that taking it compares nothing; only when it has
        // one (another series of the study may have its UID).
        StudySeries::iterator inStudy;
        bool indexed = false;
    };
    using Entries = std::list<Entry>;

    const Entry* Find(const SeriesPtr& series) const;

    Entries m_entries;
    std::unordered_map<const QevDatapackage::QevDicomSeries*, Entries::iterator> m_bySeries;
    std::unordered_map<const QevDatapackage::QevDicomStudy*, StudySeries> m_byStudy;
    std::size_t m_fileCount = 0;
    mutable std::size_t m_steps = 0;
};
