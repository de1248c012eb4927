#pragma once

#include <memory>
#include <vector>

class PendingFiles;

namespace QevDatapackage
{
class QevDicomSeries;
}

/// Which series the loader works on next, and how: the series the user asked for, a series a 3D
/// window waits for, the active cell's series and the series of the other shown cells are loaded in
/// full; otherwise the files of a sibling of a shown series, or of the first pending series, are
/// only pre-read. A series has work pending when it holds pre-read headers not yet loaded or has
/// pending files.
struct SeriesLoadChoice
{
    using SeriesPtr = std::shared_ptr<QevDatapackage::QevDicomSeries>;

    /// What the window shows and wants at the moment of the choice.
    struct Situation
    {
        SeriesPtr priority;               ///< the series the user last asked to see
        std::vector<SeriesPtr> awaited;   ///< series the 3D windows wait for, windows in list order
        SeriesPtr active;                 ///< the active cell's series
        std::vector<SeriesPtr> shown;     ///< the cells' series in panel order, empty cells left out
    };

    enum class Rule
    {
        None,
        Priority,
        Awaited,
        Active,
        Shown,
        Sibling,
        FirstPending
    };

    SeriesPtr series; ///< empty when nothing is pending
    bool load = false; ///< full load (images) rather than pre-reading headers
    Rule rule = Rule::None;

    /// Chooses without changing anything. Among the siblings (the study's series with pending
    /// files) of the shown series that have nothing pending, the last one found wins: the last in
    /// Series Instance UID order of the last such shown series whose study has one. Costs what the
    /// windows show, whatever the number of series pending.
    static SeriesLoadChoice Choose(const Situation& situation, const PendingFiles& files);
    /// Headers held by the series or files in `files`.
    static bool HasWorkPending(const SeriesPtr& series, const PendingFiles& files);
};
