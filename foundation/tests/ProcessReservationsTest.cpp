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
