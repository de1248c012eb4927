#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

/// The last lines of the log, kept in memory for the crash report: the logging set-up adds every
/// line as written to the log file but with placeholders for its paths (WithPathPlaceholders),
/// and a signal handler copies them out without a lock, an allocation or the C library's stdio,
/// also while another thread (or the interrupted one) is adding a line. A line being written at
/// that moment is left out rather than shown torn.
class RecentLogLines
{
public:
    static constexpr std::size_t kCapacity = 50;
    /// Longer lines are cut to this many bytes.
    static constexpr std::size_t kLineBytes = 512;

    /// The one the logging set-up fills and the crash report reads.
    static RecentLogLines& Process();

    /// Keeps a line (its line end may be included), pushing out the oldest beyond kCapacity.
    void Add(const char* text, std::size_t length);
    /// Writes the kept lines to the file descriptor, oldest first, each ending with a line end.
    /// Async-signal-safe. Returns the number of lines written.
    int WriteTo(int fd) const;

private:
    static constexpr std::size_t kWords = kLineBytes / sizeof(std::uint64_t);

    // A slot's sequence is the number (from 1) of the line it holds, 0 while it is being written.
    struct Slot
    {
        std::atomic<std::uint64_t> sequence{0};
        std::atomic<std::uint32_t> length{0};
        std::atomic<std::uint64_t> words[kWords] = {};
    };
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "read from a signal handler");

    std::atomic<std::uint64_t> m_added{0};
    Slot m_slots[kCapacity];
};
