#pragma once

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
    struct Tally
    {
        std::uint64_t files = 0;
        /// The most one of them needed, and what the budget let it have then: one file's share,
        /// and what was left of the share of all.
        std::uint64_t mostNeeded = 0;
        std::uint64_t fileShare = 0;
        std::uint64_t left = 0;
        /// The most needed is only what was counted before the refusal (a deflated dataset's bytes
        /// inflated so far): the file needs that or more.
        bool atLeast = false;
        /// Files beside those, not read because the system did not give memory the budget let them
        /// have (std::bad_alloc while they were read): what they needed is not known.
        std::uint64_t notRead = 0;

        /// Adds `other` to this.
        void Add(const Tally& other);
    };

    /// One file needed `bytes` (or more, `atLeast`) that the budget (one file's share `fileShare`,
    /// `left` of all) refused.
    static void Note(std::uint64_t bytes, std::uint64_t fileShare, std::uint64_t left, bool atLeast = false);
    /// One file was not read because the system did not give the memory it needed. Takes no memory.
    static void NoteNotRead();
    /// What was noted since the last call; nothing is noted after it.
    static Tally Take();
};

/// `bytes` in whole megabytes of 1,000,000 bytes, rounded ("403 MB"); less than one in kilobytes of
/// 1,000 ("9 KB").
std::string MegabytesText(std::uint64_t bytes);

} // namespace QevDatapackage
