/*
 * Tallies what building a walked dataset would cost the toolkit, in objects and in steps, for
 * Exceed to compare with the limits. Steps for top-level fragments may wait in m_pendingSteps
 * until SettleSteps charges or drops them.
 */
#include "dicomdata/reading/WalkCounts.h"

#include <algorithm>
#include <utility>

namespace QevDatapackage
{

bool WalkCounts::Exceed(const SequenceNesting::Structure& result, const StructureLimits& limits)
{
    // A count equal to its limit still passes.
    return result.outOfOrder > limits.outOfOrder || result.elements > limits.elements || result.items > limits.items ||
           result.fragments > limits.fragments || result.toolkitSteps > limits.toolkitSteps;
}

void WalkCounts::Element(std::uint32_t tag, Item& item, bool guessed)
{
    if (!m_counted)
        return;
    ++m_result.elements;
    if (guessed)
        return;
    // A negative lastTag means no earlier element in this item; a repeated tag counts as out of
    // order.
    if (item.lastTag >= 0 && static_cast<std::int64_t>(tag) <= item.lastTag)
        ++m_result.outOfOrder;
    item.lastTag = tag;
    m_result.toolkitSteps += InsertionSteps(item.sorted, tag);
}

void WalkCounts::SequenceItem()
{
    if (m_counted)
        ++m_result.items;
}

void WalkCounts::TopLevelFragmentsBegin(std::int64_t declaredFrames)
{
    m_topFrames.emplace(declaredFrames);
    m_pendingSteps = 0;
}

bool WalkCounts::Fragment(std::uint64_t& read, bool topLevelPixels)
{
    const bool tracked = m_counted && m_fragmentsLookedUp && topLevelPixels;
    if (m_counted)
    {
        ++m_result.fragments;
        // The nth fragment costs n steps, so three cost 1 + 2 + 3 = 6.
        if (m_fragmentsLookedUp)
            (tracked ? m_pendingSteps : m_result.toolkitSteps) += ++read;
    }
    return tracked;
}

void WalkCounts::SettleSteps(bool ended)
{
    // The exchange empties the pending sum, so a later call cannot charge it twice.
    if (m_topFrames && (!m_topFrames->MayAssign() || (ended && !m_topFrames->Assigned())))
        m_result.toolkitSteps += std::exchange(m_pendingSteps, 0);
    else if (ended)
        m_pendingSteps = 0;
}

// Moving the tags above costs no more than the steps it counts.
std::uint64_t WalkCounts::InsertionSteps(std::vector<std::uint32_t>& sorted, std::uint32_t tag)
{
    if (sorted.empty() || tag > sorted.back())
    {
        sorted.push_back(tag);
        return 0;
    }
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), tag);
    // The early return ensures tag <= sorted.back(), so `at` can be dereferenced.
    const bool repeat = *at == tag;
    // The steps are the tags greater than this one: with 10, 20, 30 stored, 15 costs 2 and a
    // repeated 20 costs 1.
    const std::uint64_t after = static_cast<std::uint64_t>(sorted.end() - at) - (repeat ? 1 : 0);
    if (!repeat)
        sorted.insert(at, tag);
    return after;
}

} // namespace QevDatapackage
