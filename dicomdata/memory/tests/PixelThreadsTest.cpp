// The OpenMP team a thread keeps for its pixel loops, and the one it cannot have.
#include "dicomdata/memory/PixelThreads.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include <sys/resource.h>

namespace
{

// A field of this process's /proc/self/status, as a number (kB for sizes).
std::uint64_t Status(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, field.size(), field) == 0)
            return std::stoull(line.substr(field.size()));
    return 0;
}

struct Team
{
    int prepared = 0;
    int kept = 0;    ///< PixelThreadCount afterwards
    int inALoop = 0; ///< threads of a loop of that size
    std::uint64_t threadsMade = 0;
};

// Prepares a team on a thread of its own, under a limit of address space `room` bytes above what
// the process maps (none for 0).
Team PrepareOnAThread(std::uint64_t room)
{
    Team team;
    std::thread([&] {
        struct rlimit before;
        ::getrlimit(RLIMIT_AS, &before);
        if (room != 0)
        {
            struct rlimit tight = before;
            tight.rlim_cur = rlim_t(Status("VmSize:") * 1024 + room);
            ::setrlimit(RLIMIT_AS, &tight);
        }
        const std::uint64_t threads = Status("Threads:");
        team.prepared = QevDatapackage::PreparePixelThreads();
        team.kept = QevDatapackage::PixelThreadCount();
        std::atomic<int> inLoop{0};
#pragma omp parallel num_threads(QevDatapackage::PixelThreadCount())
        inLoop.fetch_add(1);
        team.inALoop = inLoop.load();
        team.threadsMade = Status("Threads:") - threads;
        ::setrlimit(RLIMIT_AS, &before);
    }).join();
    return team;
}

} // namespace

// libgomp ends the process when it cannot make a thread of a team: a thread whose team the address
// space left cannot hold runs its loops alone and makes none; with room it keeps a full team.
TEST(PixelThreads, AThreadWhoseTeamTheAddressSpaceCannotHoldRunsItsLoopsAlone)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitized process maps terabytes; the plain build runs this";
#endif
    const int full = QevDatapackage::FullPixelThreadCount();
    if (full < 2)
        GTEST_SKIP() << "one processor";
    const Team tight = PrepareOnAThread(std::uint64_t(8) << 20);
    EXPECT_EQ(tight.prepared, 1);
    EXPECT_EQ(tight.kept, 1);
    EXPECT_EQ(tight.inALoop, 1);
    EXPECT_EQ(tight.threadsMade, 0u);
    const Team roomy = PrepareOnAThread(0);
    EXPECT_EQ(roomy.prepared, full);
    EXPECT_EQ(roomy.kept, full);
    EXPECT_EQ(roomy.inALoop, full);
    EXPECT_EQ(roomy.threadsMade, std::uint64_t(full - 1));
}
