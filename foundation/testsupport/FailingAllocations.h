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
};

} // namespace KastorinTest
