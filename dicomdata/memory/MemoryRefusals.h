#pragma once

#include "dicomdata/memory/PixelBudget.h"

#include <array>
#include <cstdint>
#include <string>

namespace QevDatapackage
{

/// The files whose dataset or pixels the reader refused for want of memory since the tally was
/// last taken: the status line says so at the end of a scan or a load, so that such a file is not
/// taken for one the viewer cannot read. Process-wide, as the budget is; thread-safe.
class MemoryRefusals
{
public:
    using Rule = PixelBudget::Refusal::Rule;

    /// The files one rule refused, and the refusal of the one that needed most, with the figures
    /// the budget refused it by.
    struct OfRule
    {
        std::uint64_t files = 0;
        PixelBudget::Refusal most;
        /// The most needed is only what was counted before the refusal (a deflated dataset's bytes
        /// inflated so far): the file needs that or more.
        bool atLeast = false;
    };

    struct Tally
    {
        /// By rule, in the order of PixelBudget::Refusal::Rule (None counts nothing).
        std::array<OfRule, 5> rules;
        /// Files beside those, not read because the system did not give memory the budget let them
        /// have (std::bad_alloc while they were read): what they needed is not known.
        std::uint64_t notRead = 0;

        std::uint64_t Files() const;
        const OfRule& Of(Rule rule) const { return rules[static_cast<std::size_t>(rule)]; }
        /// Adds `other` to this.
        void Add(const Tally& other);
        /// Adds one file that `refusal` refused.
        void Add(const PixelBudget::Refusal& refusal, bool atLeast = false);
    };

    /// One file needed what `refusal` refused (or more, `atLeast`).
    static void Note(const PixelBudget::Refusal& refusal, bool atLeast = false);
    /// One file was not read because the system did not give the memory it needed. Takes no memory.
    static void NoteNotRead();
    /// What was noted since the last call; nothing is noted after it.
    static Tally Take();
};

/// `bytes` in whole megabytes of 1,000,000 bytes, rounded ("403 MB"); less than one in kilobytes of
/// 1,000 ("9 KB").
std::string MegabytesText(std::uint64_t bytes);

} // namespace QevDatapackage
