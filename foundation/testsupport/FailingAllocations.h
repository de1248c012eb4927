#pragma once

#include <cstddef>
#include <cstdint>

namespace KastorinTest
{

/// While it lives, every allocation through operator new (and new[]) of at least `leastBytes`
/// bytes, on any thread, throws std::bad_alloc as a full machine or a lowered address space would:
/// the test executable that links failing_allocations replaces the global allocation functions
/// (with malloc and free underneath). One at a time.
class FailingAllocations
{
public:
    explicit FailingAllocations(std::size_t leastBytes);
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

    /// Allocations refused since it was made.
    std::uint64_t GetFailures() const;

    /// From now until the calling thread ends, every allocation of at least `leastBytes` bytes on
    /// that thread fails too, while the other threads (the test's, with its event loop) go on: a
    /// worker that finds no memory at all.
    static void OnThisThread(std::size_t leastBytes);

    /// Calls `observer` at each allocation the calling thread makes from now on, but those it makes
    /// itself, until called with null: what a count reads at every point where work needs memory.
    static void ObserveOnThisThread(void (*observer)());
};

} // namespace KastorinTest
