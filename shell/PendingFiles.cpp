#include "shell/PendingFiles.h"

#include <algorithm>

void PendingFiles::Append(const SeriesPtr& series, const std::vector<std::string>& files)
{
    if (!series || files.empty())
        return;
    for (Entry& entry : m_entries)
    {
        if (entry.first == series)
        {
            entry.second.insert(entry.second.end(), files.begin(), files.end());
            return;
        }
    }
    m_entries.emplace_back(series, files);
}

std::vector<std::string> PendingFiles::Take(const SeriesPtr& series)
{
    const auto found =
        std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.first == series; });
    if (found == m_entries.end())
        return {};
    std::vector<std::string> files = std::move(found->second);
    m_entries.erase(found);
    return files;
}

bool PendingFiles::Has(const SeriesPtr& series) const
{
    return series && std::any_of(m_entries.begin(), m_entries.end(),
                                 [&](const Entry& entry) { return entry.first == series; });
}

PendingFiles::SeriesPtr PendingFiles::Front() const
{
    return m_entries.empty() ? nullptr : m_entries.front().first;
}

std::size_t PendingFiles::FileCount() const
{
    std::size_t count = 0;
    for (const Entry& entry : m_entries)
        count += entry.second.size();
    return count;
}
