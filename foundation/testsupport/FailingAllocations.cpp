/*
 * Replaces the global new and delete operators so that tests can make allocations fail by size.
 * Every new form here ends in Allocate, which calls the thread's observer, compares the size with
 * a process-wide and a per-thread limit, and only then asks malloc. The object's lifetime sets and
 * lifts the process-wide limit; the per-thread limit and observer stay until changed or the thread
 * ends.
 */
#include "foundation/testsupport/FailingAllocations.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace
{

// Constant-initialised: ready before the first allocation of the process.
std::atomic<std::size_t> g_leastFailing{std::numeric_limits<std::size_t>::max()};
std::atomic<std::uint64_t> g_failures{0};
thread_local std::size_t t_leastFailing = std::numeric_limits<std::size_t>::max();
thread_local void (*t_observer)() = nullptr;
// Set while the observer runs, because an observer that allocates comes back into Allocate and
// would otherwise recurse without end.
thread_local bool t_observing = false;

void* Allocate(std::size_t size, bool nothrow)
{
    if (t_observer && !t_observing)
    {
        t_observing = true;
        t_observer();
        t_observing = false;
    }
    // With a limit of 1000, a request for 999 bytes passes and one for 1000 is refused. A limit of
    // 0 refuses everything, even empty requests.
    if (size >= g_leastFailing.load(std::memory_order_relaxed) || size >= t_leastFailing)
    {
        g_failures.fetch_add(1, std::memory_order_relaxed);
        if (nothrow)
            return nullptr;
        throw std::bad_alloc();
    }
    // malloc(0) may answer null; new never does.
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    if (nothrow)
        return nullptr;
    throw std::bad_alloc();
}

} // namespace

// Every form that pairs with a plain delete is replaced, so that each delete meets memory of
// malloc (a sanitizer would call anything else a mismatch).
void* operator new(std::size_t size)
{
    return Allocate(size, false);
}
void* operator new[](std::size_t size)
{
    return Allocate(size, false);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size, true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size, true);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

namespace KastorinTest
{

FailingAllocations::FailingAllocations(std::size_t leastBytes)
{
    // The count is cleared before the limit drops, so a refusal on another thread cannot be wiped
    // out.
    g_failures.store(0);
    g_leastFailing.store(leastBytes);
}

FailingAllocations::~FailingAllocations()
{
    g_leastFailing.store(std::numeric_limits<std::size_t>::max());
}

std::uint64_t FailingAllocations::GetFailures() const
{
    return g_failures.load();
}

void FailingAllocations::OnThisThread(std::size_t leastBytes)
{
    t_leastFailing = leastBytes;
}

void FailingAllocations::ObserveOnThisThread(void (*observer)())
{
    t_observer = observer;
}

} // namespace KastorinTest
