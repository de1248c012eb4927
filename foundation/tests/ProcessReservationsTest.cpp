// The stacks of the threads made once the reservations are bounded: ours and the OpenMP workers'.
#include "foundation/ProcessReservations.h"
#include "foundation/Thread.h"

#include <gtest/gtest.h>

#include <omp.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace
{

std::uint64_t StackOfThisThread()
{
    pthread_attr_t attributes;
    if (::pthread_getattr_np(::pthread_self(), &attributes) != 0)
        return 0;
    std::size_t size = 0;
    ::pthread_attr_getstacksize(&attributes, &size);
    ::pthread_attr_destroy(&attributes);
    return size;
}

class StackProbe : public VornDicomCommon::Thread
{
public:
    std::atomic<std::uint64_t> own{0};
    std::atomic<std::uint64_t> least{0}; ///< of its OpenMP workers
    std::atomic<std::uint64_t> most{0};

protected:
    void Run() override
    {
        own = StackOfThisThread();
        // Each worker writes a slot of its own, atomically: the thread sanitizer cannot see the
        // runtime's own ordering of a reduction.
        std::array<std::atomic<std::uint64_t>, 4> stacks{};
#pragma omp parallel num_threads(4)
        stacks[static_cast<std::size_t>(omp_get_thread_num()) % stacks.size()] = StackOfThisThread();
        std::uint64_t low = UINT64_MAX;
        std::uint64_t high = 0;
        for (std::size_t k = 1; k < stacks.size(); ++k)
            if (const std::uint64_t size = stacks[k]; size > 0)
            {
                low = std::min(low, size);
                high = std::max(high, size);
            }
        least = low;
        most = high;
    }
};

} // namespace

TEST(ProcessReservations, ThreadsMadeAfterwardsAndTheirOpenMPWorkersHaveTheBoundedStack)
{
    if (std::getenv("OMP_STACKSIZE") || std::getenv("GOMP_STACKSIZE"))
        GTEST_SKIP() << "the OpenMP workers' stacks are set here";
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer gives the threads it starts stacks of its own size";
#endif
    VornDicomCommon::BoundProcessReservations();
    StackProbe probe;
    probe.Start("probe");
    probe.Join();
    EXPECT_EQ(probe.own.load(), VornDicomCommon::kThreadStackBytes);
    EXPECT_EQ(probe.least.load(), VornDicomCommon::kThreadStackBytes);
    EXPECT_EQ(probe.most.load(), VornDicomCommon::kThreadStackBytes);
}

// The malloc heaps are bounded only where a limit counts what they reserve: without one the C
// library keeps a heap for each thread that allocates, and the readers never wait for each other's.
TEST(ProcessReservations, MallocHeapsAreBoundedOnlyUnderALimitOfAddressSpaceOrData)
{
    struct Case
    {
        std::uint64_t addressSpace;
        std::uint64_t data;
        int arenas;
    };
    constexpr std::uint64_t kGiB = std::uint64_t(1) << 30;
    for (const Case& c : {Case{0, 0, 0}, Case{2 * kGiB, 0, VornDicomCommon::kMallocArenasUnderLimit},
                          Case{0, 3 * kGiB, VornDicomCommon::kMallocArenasUnderLimit},
                          Case{2 * kGiB, 3 * kGiB, VornDicomCommon::kMallocArenasUnderLimit}})
    {
        VornDicomCommon::ResourceLimits limits;
        limits.addressSpace = c.addressSpace;
        limits.data = c.data;
        EXPECT_EQ(VornDicomCommon::MallocArenasFor(limits), c.arenas) << c.addressSpace << " " << c.data;
    }
}
