#include "shell/RecentLogLines.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

// A sequence lock per slot: the reader takes a line only when the slot's sequence is the same
// before and after its copy, and words are atomics so that the copy racing a writer is defined.
// Length and words are stored with release and loaded with acquire, not ordered by fences (the
// same instructions on x86, and ThreadSanitizer understands no fences): a value of a newer line is
// seen only together with its slot's cleared sequence.

RecentLogLines& RecentLogLines::Process()
{
    static RecentLogLines lines;
    return lines;
}

void RecentLogLines::Add(const char* text, std::size_t length)
{
    length = std::min(length, kLineBytes);
    const std::uint64_t number = m_added.fetch_add(1, std::memory_order_relaxed) + 1;
    Slot& slot = m_slots[(number - 1) % kCapacity];
    slot.sequence.store(0, std::memory_order_relaxed);
    for (std::size_t word = 0; word * sizeof(std::uint64_t) < length; ++word)
    {
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, text + word * sizeof(bytes), std::min(sizeof(bytes), length - word * sizeof(bytes)));
        slot.words[word].store(bytes, std::memory_order_release);
    }
    slot.length.store(static_cast<std::uint32_t>(length), std::memory_order_release);
    slot.sequence.store(number, std::memory_order_release);
}

int RecentLogLines::WriteTo(int fd) const
{
    const std::uint64_t added = m_added.load(std::memory_order_acquire);
    int written = 0;
    for (std::uint64_t number = added > kCapacity ? added - kCapacity + 1 : 1; number <= added; ++number)
    {
        const Slot& slot = m_slots[(number - 1) % kCapacity];
        if (slot.sequence.load(std::memory_order_acquire) != number)
            continue; // still being written, or already replaced by a newer line
        char line[kLineBytes + 1];
        const std::size_t length = std::min<std::size_t>(slot.length.load(std::memory_order_acquire), kLineBytes);
        for (std::size_t word = 0; word * sizeof(std::uint64_t) < length; ++word)
        {
            const std::uint64_t bytes = slot.words[word].load(std::memory_order_acquire);
            std::memcpy(line + word * sizeof(bytes), &bytes, std::min(sizeof(bytes), length - word * sizeof(bytes)));
        }
        if (slot.sequence.load(std::memory_order_relaxed) != number)
            continue;
        std::size_t end = length;
        if (end == 0 || line[end - 1] != '\n')
            line[end++] = '\n';
        for (std::size_t done = 0; done < end;)
        {
            const ssize_t count = ::write(fd, line + done, end - done);
            if (count <= 0)
                return written;
            done += static_cast<std::size_t>(count);
        }
        ++written;
    }
    return written;
}
