/*
 * Goes through the situation from the most to the least urgent series and returns a full load for
 * the first with work. On its way past shown series without work it notes a sibling, so the
 * fallback needs no second walk.
 */
#include "shell/SeriesLoadChoice.h"

#include "dicomdata/records/QevDicomSeries.h"
#include "dicomdata/records/QevDicomStudy.h"
#include "shell/PendingFiles.h"

bool SeriesLoadChoice::HasWorkPending(const SeriesPtr& series, const PendingFiles& files)
{
    return series && (series->HasPendingPreInfos() || files.Has(series));
}

SeriesLoadChoice SeriesLoadChoice::Choose(const Situation& situation, const PendingFiles& files)
{
    const auto full = [](const SeriesPtr& series, Rule rule) {
        SeriesLoadChoice choice;
        choice.series = series;
        choice.load = true;
        choice.rule = rule;
        return choice;
    };
    if (HasWorkPending(situation.priority, files))
        return full(situation.priority, Rule::Priority);
    for (const SeriesPtr& series : situation.awaited)
    {
        if (HasWorkPending(series, files))
            return full(series, Rule::Awaited);
    }
    if (HasWorkPending(situation.active, files))
        return full(situation.active, Rule::Active);

    // No walk over the study's series: the pending files know their series by study.
    SeriesPtr sibling;
    for (const SeriesPtr& shown : situation.shown)
    {
        if (!shown)
            continue;
        if (HasWorkPending(shown, files))
            return full(shown, Rule::Shown);
        const auto study = shown->GetStudy();
        // The walk goes on after a find, since a later shown series with work of its own outranks
        // a sibling.
        if (SeriesPtr last = study ? files.LastOfStudy(study.get()) : nullptr)
            sibling = std::move(last);
    }

    // The fallbacks look at pending files alone: a series that holds just headers waits until it
    // is shown, awaited or asked for.
    SeriesLoadChoice choice;
    if (sibling)
    {
        choice.series = sibling;
        choice.rule = Rule::Sibling;
    }
    else if (!files.IsEmpty())
    {
        choice.series = files.Front();
        choice.rule = Rule::FirstPending;
    }
    return choice;
}
