#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/LogPath.h"

namespace QevDatapackage
{

/// Things counted by cause, with the first few different names met for each: a media of 100,000
/// broken records, or a folder of 100,000 files that are not read, is worth a log line per cause,
/// not 100,000. Causes keep the order in which they were first met; `Key` needs ==. Not
/// thread-safe.
template <class Key>
class CauseTally
{
public:
    /// Different names kept per cause.
    static constexpr std::size_t kNamed = 3;

    struct Cause
    {
        Key key;
        std::uint64_t count = 0;
        std::vector<std::string> names; ///< the first kNamed different ones, in the order met
    };

    /// Counts one more of `key`, named `name`; true when it is the first of its cause.
    bool Add(const Key& key, const std::string& name)
    {
        auto same =
            std::find_if(m_causes.begin(), m_causes.end(), [&](const Cause& cause) { return cause.key == key; });
        const bool first = same == m_causes.end();
        if (first)
            same = m_causes.insert(m_causes.end(), Cause{key, 0, {}});
        ++same->count;
        if (same->names.size() < kNamed && std::find(same->names.begin(), same->names.end(), name) == same->names.end())
            same->names.push_back(name);
        return first;
    }

    const std::vector<Cause>& Causes() const { return m_causes; }
    void Clear() { m_causes.clear(); }

    /// The names of `cause` as a log line lists them, last: each marked as a path (they are
    /// names of the user's files), then ", ..." when more were counted than named.
    static std::string Names(const Cause& cause)
    {
        std::ostringstream text;
        for (std::size_t i = 0; i < cause.names.size(); ++i)
            text << (i == 0 ? "" : ", ") << LogPath(cause.names[i]);
        if (cause.count > cause.names.size())
            text << ", ...";
        return text.str();
    }

private:
    std::vector<Cause> m_causes;
};

} // namespace QevDatapackage
