#include "dicomdata/memory/PixelThreads.h"

#include "foundation/ProcessMemory.h"
#include "foundation/ProcessReservations.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace QevDatapackage
{

namespace
{

// 0 while the calling thread has no team prepared.
thread_local int t_teamSize = 0;

// Beside the workers' stacks: their guard pages, thread records and first allocations.
constexpr std::uint64_t kTeamMargin = std::uint64_t(16) << 20;

} // namespace

int FullPixelThreadCount()
{
#if defined(__SANITIZE_THREAD__)
    return 1;
#else
    return std::max(1, omp_get_num_procs() - 1);
#endif
}

int PixelThreadCount()
{
    return t_teamSize > 0 ? t_teamSize : FullPixelThreadCount();
}

int PreparePixelThreads(const std::function<void()>& eachWorker)
{
    // One at a time, so that each sees the address space the one before took.
    static std::mutex preparing;
    const std::lock_guard<std::mutex> lock(preparing);
    int size = FullPixelThreadCount();
    const std::uint64_t workers = static_cast<std::uint64_t>(size - 1);
    if (workers > 0 && VornDicomCommon::AddressSpaceLeft() < workers * VornDicomCommon::kThreadStackBytes + kTeamMargin)
        size = 1;
    t_teamSize = size;
    if (size < 2)
        return size;
#pragma omp parallel num_threads(size)
    {
        if (omp_get_thread_num() != 0 && eachWorker)
        {
            try
            {
                eachWorker();
            }
            catch (...)
            {
                // Nothing may leave a parallel region.
            }
        }
    }
    return size;
}

} // namespace QevDatapackage
