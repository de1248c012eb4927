#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QevDatapackage
{
class QevDicomSeries;
}

/// Files per series that are neither pre-read nor loaded, kept in the order in which the series
/// first got files, so that "the first pending series" is the same on every run. An entry never
/// holds an empty list. UI thread only.
class PendingFiles
{
public:
    using SeriesPtr = std::shared_ptr<QevDatapackage::QevDicomSeries>;
    using Entry = std::pair<SeriesPtr, std::vector<std::string>>;

    /// Appends the files, in their order, to the series' entry (a new last entry when it has none).
    /// Nothing for an empty series or list.
    void Append(const SeriesPtr& series, const std::vector<std::string>& files);
    /// The series' files; the entry is removed. Empty when it had none.
    std::vector<std::string> Take(const SeriesPtr& series);
    bool Has(const SeriesPtr& series) const;
    /// The first entry's series; empty when there is none.
    SeriesPtr Front() const;
    bool IsEmpty() const { return m_entries.empty(); }
    std::size_t Size() const { return m_entries.size(); }
    /// Number of files of every entry together.
    std::size_t FileCount() const;
    void Clear() { m_entries.clear(); }
    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};
