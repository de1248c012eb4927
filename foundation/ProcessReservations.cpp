/*
 * Caps the default stack size of threads made later and, under a limit of address space or data,
 * the number of malloc arenas, which it remembers for later queries.
 */
#include "foundation/ProcessReservations.h"

#include <atomic>

#include <pthread.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace VornDicomCommon
{

namespace
{
std::atomic<int> g_mallocArenas{0};
}

int MallocArenasFor(const ResourceLimits& limits)
{
    return limits.addressSpace != 0 || limits.data != 0 ? kMallocArenasUnderLimit : 0;
}

bool BoundProcessReservations(const ResourceLimits& limits)
{
    bool bounded = true;
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0)
        return false;
    // Changes the process-wide default, so threads already running keep their stacks.
    bounded = ::pthread_attr_setstacksize(&attributes, static_cast<std::size_t>(kThreadStackBytes)) == 0 &&
              ::pthread_setattr_default_np(&attributes) == 0;
    ::pthread_attr_destroy(&attributes);
#if defined(__GLIBC__)
    // Read when the second thread first allocates, so it must come before that.
    if (const int arenas = MallocArenasFor(limits); arenas > 0)
    {
        const bool set = ::mallopt(M_ARENA_MAX, arenas) != 0;
        if (set)
            g_mallocArenas = arenas;
        // A refused stack size does not skip the arena step, but either refusal makes the result
        // false.
        bounded = set && bounded;
    }
#endif
    return bounded;
}

int MallocArenaBound()
{
    return g_mallocArenas;
}

} // namespace VornDicomCommon
