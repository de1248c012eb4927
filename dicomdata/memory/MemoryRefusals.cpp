/*
 * Gathers memory refusals from all threads in one tally behind a mutex. Note and NoteNotRead add
 * to it, and Take hands it over and leaves it empty. Per rule, merging sums the files but keeps
 * only the largest refusal, with its atLeast flag.
 */
#include "dicomdata/memory/MemoryRefusals.h"

#include <mutex>
#include <tuple>
#include <utility>

namespace QevDatapackage
{

namespace
{

std::mutex g_mutex;
MemoryRefusals::Tally g_tally; // guarded by g_mutex

} // namespace

// Rules index the array directly, so NoMemory must be its last slot, 4 of 5.
static_assert(std::tuple_size<decltype(MemoryRefusals::Tally::rules)>::value ==
                  static_cast<std::size_t>(MemoryRefusals::Rule::NoMemory) + 1,
              "a tally for every rule");

std::uint64_t MemoryRefusals::Tally::Files() const
{
    std::uint64_t files = 0;
    for (const OfRule& rule : rules)
        files += rule.files;
    return files;
}

void MemoryRefusals::Tally::Add(const Tally& other)
{
    notRead += other.notRead;
    for (std::size_t k = 1; k < rules.size(); ++k)
    {
        OfRule& mine = rules[k];
        const OfRule& theirs = other.rules[k];
        // An entry without files has no refusal to offer, so it must not replace the figures kept
        // here.
        if (theirs.files == 0)
            continue;
        // The later of two alike: its figures are the newer.
        if (theirs.most.bytes >= mine.most.bytes)
        {
            mine.most = theirs.most;
            mine.atLeast = theirs.atLeast;
        }
        mine.files += theirs.files;
    }
}

void MemoryRefusals::Tally::Add(const PixelBudget::Refusal& refusal, bool atLeast)
{
    const auto k = static_cast<std::size_t>(refusal.rule);
    if (k == 0 || k >= rules.size())
        return;
    // Goes through the merge as a tally of one file, so both overloads choose the largest refusal
    // alike.
    Tally one;
    one.rules[k] = OfRule{1, refusal, atLeast};
    Add(one);
}

void MemoryRefusals::Note(const PixelBudget::Refusal& refusal, bool atLeast)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_tally.Add(refusal, atLeast);
}

void MemoryRefusals::NoteNotRead()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    ++g_tally.notRead;
}

MemoryRefusals::Tally MemoryRefusals::Take()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    // Read and reset under one lock: a concurrent Note lands in this tally or the next.
    return std::exchange(g_tally, Tally());
}

std::string MegabytesText(std::uint64_t bytes)
{
    constexpr std::uint64_t kKilobyte = 1000;
    constexpr std::uint64_t kMegabyte = 1000 * kKilobyte;
    // Rounds by the remainder, since adding half a unit to bytes first could overflow: 1,499,999
    // gives 1 MB, 1,500,000 gives 2 MB.
    const auto rounded = [bytes](std::uint64_t unit) { return bytes / unit + (bytes % unit >= unit / 2 ? 1 : 0); };
    return bytes >= kMegabyte ? std::to_string(rounded(kMegabyte)) + " MB" : std::to_string(rounded(kKilobyte)) + " KB";
}

} // namespace QevDatapackage
