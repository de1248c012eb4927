// What this process may use: the machine's memory, its memory cgroup's limit and its resource
// limits, read from trees of fake /proc and /sys files and from this process.
#include "foundation/ProcessMemory.h"
#include "foundation/ProcessReservations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

using namespace VornDicomCommon;

namespace
{

// Products such as 24 * kGiB, which is 25769803776, do not fit a 32-bit int, so the unit is 64
// bits wide and carries the sums in the tables below with it.
constexpr std::uint64_t kGiB = std::uint64_t(1) << 30;
constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;

using Files = std::map<std::string, std::string>; // path below the root -> contents

// A fresh folder holding `files`, removed with them at destruction.
class FakeTree
{
public:
    explicit FakeTree(const Files& files)
    {
        // The process id keeps apart test processes that run side by side, and the counter keeps
        // apart the trees of one process. It is atomic, so trees made on several threads still get
        // different numbers.
        static std::atomic<int> made{0};
        m_path = std::filesystem::temp_directory_path() /
                 ("kastorin-proc-" + std::to_string(::getpid()) + "-" + std::to_string(made++));
        std::filesystem::create_directories(m_path);
        for (const auto& [path, contents] : files)
        {
            // The keys are relative, such as proc/meminfo. Appending an absolute path would
            // discard m_path and aim the write at the real /proc or /sys.
            const std::filesystem::path file = m_path / path;
            std::filesystem::create_directories(file.parent_path());
            // The temporary stream is flushed and closed at the end of the statement, so the
            // contents can be read as soon as the constructor returns.
            std::ofstream(file) << contents;
        }
    }
    ~FakeTree()
    {
        // The overload that takes an error code reports a failure through it instead of throwing,
        // and an exception leaving a destructor would end the whole test run. A folder that cannot
        // be removed fails no test.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // Each tree owns its folder: the destructor of a copy would remove the files while the other
    // object still stands for them.
    FakeTree(const FakeTree&) = delete;
    FakeTree& operator=(const FakeTree&) = delete;

    std::string Path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

// ---- the cgroup's limit, from a tree of fake /proc and /sys files ----

struct CgroupCase
{
    const char* name;
    Files files;
    // In bytes, with 0 where no limit is to be found.
    std::uint64_t limit;
};

// GoogleTest finds this overload by the argument's namespace and prints the case's name in its
// messages, where it would otherwise dump the bytes of the struct.
void PrintTo(const CgroupCase& c, std::ostream* out)
{
    *out << c.name;
}

class CgroupLimit : public ::testing::TestWithParam<CgroupCase>
{
};

TEST_P(CgroupLimit, IsTheLeastSetOnTheProcesssCgroupAndItsAncestors)
{
    // The folder takes the place of / for the reader, so a mount point such as /sys/fs/cgroup in
    // the fake mountinfo is looked up below it. The tree is a local variable because its files
    // must last until the limit has been read.
    const FakeTree root(GetParam().files);
    EXPECT_EQ(CgroupMemoryLimit(root.Path()), GetParam().limit);
}

// In a mountinfo line the fourth field is the mount's root within its hierarchy, the fifth is the
// mount point, and the filesystem type follows the lone dash.
const std::string kV2Mount = "30 23 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
// Version 1 can mount a hierarchy for each controller. The cpu mount is listed first on purpose to
// the test's effect: a reader that took the first cgroup mount, not the one with the memory
// option, would miss the limit.
const std::string kV1Mounts = "31 23 0:27 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
                              "32 23 0:28 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";

// A missing file, max and a value that is no number all end as 0. So does 9223372036854771712,
// which is 2^63 - 4096, the figure version 1 shows when no limit is set. Otherwise the smallest
// value on the way up to the mount counts: V2AncestorLower has max on the scope and 2147483648 on
// its parent, giving 2 GiB. The hybrid case compares both versions, 2 GiB against 1 GiB. In the
// last case the mount point's space is written as the octal escape \040 and has to be decoded
// before the path is opened.
INSTANTIATE_TEST_SUITE_P(
    Trees, CgroupLimit,
    ::testing::Values(
        CgroupCase{"NoCgroupsAtAll", {}, 0},
        CgroupCase{"V2Limit",
                   {{"proc/self/cgroup", "0::/user.slice/viewer.scope\n"},
                    {"proc/self/mountinfo", kV2Mount},
                    {"sys/fs/cgroup/user.slice/viewer.scope/memory.max", "3221225472\n"},
                    {"sys/fs/cgroup/user.slice/memory.max", "max\n"}},
                   3 * kGiB},
        CgroupCase{"V2Max",
                   {{"proc/self/cgroup", "0::/user.slice/viewer.scope\n"},
                    {"proc/self/mountinfo", kV2Mount},
                    {"sys/fs/cgroup/user.slice/viewer.scope/memory.max", "max\n"}},
                   0},
        CgroupCase{"V2AncestorLower",
                   {{"proc/self/cgroup", "0::/user.slice/viewer.scope\n"},
                    {"proc/self/mountinfo", kV2Mount},
                    {"sys/fs/cgroup/user.slice/viewer.scope/memory.max", "max\n"},
                    {"sys/fs/cgroup/user.slice/memory.max", "2147483648\n"}},
                   2 * kGiB},
        // In a container's cgroup namespace the process sits at the top of what it sees.
        CgroupCase{"V2NamespaceTop",
                   {{"proc/self/cgroup", "0::/\n"},
                    {"proc/self/mountinfo", kV2Mount},
                    {"sys/fs/cgroup/memory.max", "1073741824\n"}},
                   kGiB},
        CgroupCase{"V2UnreadableValue",
                   {{"proc/self/cgroup", "0::/a\n"},
                    {"proc/self/mountinfo", kV2Mount},
                    {"sys/fs/cgroup/a/memory.max", "lots\n"}},
                   0},
        CgroupCase{"V1Unlimited",
                   {{"proc/self/cgroup", "5:cpu:/\n4:memory:/process_api/abc\n0::/\n"},
                    {"proc/self/mountinfo", kV1Mounts},
                    {"sys/fs/cgroup/memory/process_api/abc/memory.limit_in_bytes", "9223372036854771712\n"},
                    {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"}},
                   0},
        CgroupCase{"V1Limit",
                   {{"proc/self/cgroup", "5:cpu:/\n4:memory:/process_api/abc\n"},
                    {"proc/self/mountinfo", kV1Mounts},
                    {"sys/fs/cgroup/memory/process_api/abc/memory.limit_in_bytes", "3221225472\n"}},
                   3 * kGiB},
        CgroupCase{"V1JoinedControllers",
                   {{"proc/self/cgroup", "4:cpu,memory:/job\n"},
                    {"proc/self/mountinfo", "40 23 0:30 / /cg/cpu,memory rw - cgroup cgroup rw,cpu,memory\n"},
                    {"cg/cpu,memory/job/memory.limit_in_bytes", "536870912\n"}},
                   512 * kMiB},
        // A container's hierarchy mounted from its own cgroup: the path is the mount's root.
        CgroupCase{
            "V1MountedFromItsCgroup",
            {{"proc/self/cgroup", "4:memory:/docker/0123\n"},
             {"proc/self/mountinfo", "32 23 0:28 /docker/0123 /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n"},
             {"sys/fs/cgroup/memory/memory.limit_in_bytes", "805306368\n"}},
            768 * kMiB},
        CgroupCase{"V1WithoutItsMount",
                   {{"proc/self/cgroup", "4:memory:/job\n"},
                    {"proc/self/mountinfo", kV2Mount},
                    {"sys/fs/cgroup/job/memory.limit_in_bytes", "536870912\n"}},
                   0},
        CgroupCase{
            "HybridTheLeastOfBoth",
            {{"proc/self/cgroup", "4:memory:/job\n0::/job\n"},
             {"proc/self/mountinfo", kV1Mounts + "41 23 0:38 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"},
             {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "2147483648\n"},
             {"sys/fs/cgroup/unified/job/memory.max", "1073741824\n"}},
            kGiB},
        CgroupCase{"MountPointWithASpace",
                   {{"proc/self/cgroup", "0::/job\n"},
                    {"proc/self/mountinfo", "30 23 0:26 / /cgroup\\040two rw - cgroup2 cgroup2 rw\n"},
                    {"cgroup two/job/memory.max", "1073741824\n"}},
                   kGiB}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- what the process may use ----

struct LimitsCase
{
    const char* name;
    // In the order physical, cgroup, address space, data; 0 stands for a figure that is not known
    // or a limit that is not set.
    MemoryLimits limits;
    std::uint64_t bytes;
};

void PrintTo(const LimitsCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProcessMemory : public ::testing::TestWithParam<LimitsCase>
{
};

// Zeros have to be left out of the minimum, or one unset limit would make the result 0. An unknown
// physical size is not read as unlimited: kProcessMemoryFloor then takes its place in the
// comparison.
TEST_P(ProcessMemory, IsTheLeastOfItsLimitsAndFailsClosedWithoutAFigure)
{
    EXPECT_EQ(ProcessMemoryBytes(GetParam().limits), GetParam().bytes);
}

// Data takes the least of 24, 8 and 1 GiB and skips the unset cgroup limit. Without a physical
// figure a cgroup limit of 64 GiB cannot raise the result above the floor, while one of 1 GiB
// still lowers it.
INSTANTIATE_TEST_SUITE_P(
    Limits, ProcessMemory,
    ::testing::Values(LimitsCase{"PhysicalAlone", {24 * kGiB, 0, 0, 0}, 24 * kGiB},
                      LimitsCase{"Cgroup", {24 * kGiB, 3 * kGiB, 0, 0}, 3 * kGiB},
                      LimitsCase{"AddressSpace", {24 * kGiB, 3 * kGiB, 2 * kGiB, 0}, 2 * kGiB},
                      LimitsCase{"Data", {24 * kGiB, 0, 8 * kGiB, kGiB}, kGiB},
                      LimitsCase{"LimitsAboveThePhysical", {8 * kGiB, 9 * kGiB, 10 * kGiB, 11 * kGiB}, 8 * kGiB},
                      LimitsCase{"NothingKnown", {0, 0, 0, 0}, kProcessMemoryFloor},
                      LimitsCase{"NoPhysicalFigure", {0, 64 * kGiB, 0, 0}, kProcessMemoryFloor},
                      LimitsCase{"NoPhysicalFigureLowerCgroup", {0, kGiB, 0, 0}, kGiB}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the whole reading, from a tree ----

const Files kV2Job = {{"proc/self/cgroup", "0::/user.slice/viewer.scope\n"},
                      {"proc/self/mountinfo", kV2Mount},
                      {"sys/fs/cgroup/user.slice/viewer.scope/memory.max", "3221225472\n"}};

// A process that maps 1 GiB, 600 MiB of it private and writable, and has touched 400 MiB.
const std::string kStatus = "Name:\tkastorin\nVmPeak:\t 1153434 kB\nVmSize:\t 1048576 kB\nVmData:\t  614400 kB\n"
                            "VmRSS:\t  358400 kB\nRssAnon:\t  256000 kB\nRssFile:\t  102400 kB\n"
                            "VmSwap:\t   51200 kB\n";

// Carries both the inputs, which are the files and the resource limits, and two stages of the
// result: the separate limits read and the one figure made from them.
struct TreeCase
{
    const char* name;
    Files files;
    // Address space first, then data, as raw limits in bytes; 0 means that the limit is not set.
    ResourceLimits resources;
    MemoryLimits limits;
    std::uint64_t bytes;
};

void PrintTo(const TreeCase& c, std::ostream* out)
{
    *out << c.name;
}

// Takes the base set by value, so a shared constant such as kV2Job stays as it is for the other
// cases.
Files With(Files files, const Files& more)
{
    // Inserting into a map keeps the entry already there: for a path in both sets the contents
    // from the base win, so this can add files but not replace them.
    files.insert(more.begin(), more.end());
    return files;
}

class MemoryLimitsRead : public ::testing::TestWithParam<TreeCase>
{
};

TEST_P(MemoryLimitsRead, FromTheProcesssFilesAndResourceLimits)
{
    const FakeTree root(GetParam().files);
    const MemoryLimits limits = ReadMemoryLimits(root.Path(), GetParam().resources);
    // The four limits are compared one by one because the minimum alone would hide a wrong one:
    // with 24 GiB physical and a cgroup limit of 3 GiB, any physical figure above 3 GiB gives the
    // same bytes.
    EXPECT_EQ(limits.physical, GetParam().limits.physical);
    EXPECT_EQ(limits.cgroup, GetParam().limits.cgroup);
    EXPECT_EQ(limits.addressSpace, GetParam().limits.addressSpace);
    EXPECT_EQ(limits.data, GetParam().limits.data);
    EXPECT_EQ(ProcessMemoryBytes(limits), GetParam().bytes);
}

// With kStatus, 1048576 kB are mapped, so an address space limit of 6 GiB leaves 5 GiB less
// kReservationsToCome. The data limit is reduced by VmData, 614400 kB or 600 MiB. A limit of kGiB
// + kReservationsToCome - 1 would come out at -1; the result is 1 and not 0, because 0 would read
// as no limit. The cgroup case without meminfo gives 2 GiB although its limit is 3 GiB, so it also
// ties kProcessMemoryFloor to 2 GiB.
INSTANTIATE_TEST_SUITE_P(
    Trees, MemoryLimitsRead,
    ::testing::Values(
        TreeCase{"PhysicalAlone",
                 {{"proc/meminfo", "MemTotal:       25165824 kB\nMemFree:  1024 kB\n"}},
                 {},
                 {24 * kGiB, 0, 0, 0},
                 24 * kGiB},
        TreeCase{"TheCgroupsLimit",
                 With(kV2Job, {{"proc/meminfo", "MemTotal:       25165824 kB\n"}}),
                 {},
                 {24 * kGiB, 3 * kGiB, 0, 0},
                 3 * kGiB},
        TreeCase{"TheCgroupsLimitWithoutAPhysicalFigure", kV2Job, {}, {0, 3 * kGiB, 0, 0}, 2 * kGiB},
        // What the resource limits leave beyond the address space mapped (all of it, and
        // the private writable part) and the stacks of the threads still to come: the
        // kernel counts every byte mapped, touched or not.
        TreeCase{"AddressSpaceBeyondWhatIsMapped",
                 {{"proc/meminfo", "MemTotal:       25165824 kB\n"}, {"proc/self/status", kStatus}},
                 {6 * kGiB, 0},
                 {24 * kGiB, 0, 5 * kGiB - kReservationsToCome, 0},
                 5 * kGiB - kReservationsToCome},
        TreeCase{"DataBeyondWhatIsMappedPrivately",
                 {{"proc/meminfo", "MemTotal:       25165824 kB\n"}, {"proc/self/status", kStatus}},
                 {0, 4 * kGiB},
                 {24 * kGiB, 0, 0, 4 * kGiB - 600 * kMiB - kReservationsToCome},
                 4 * kGiB - 600 * kMiB - kReservationsToCome},
        TreeCase{"ALimitThatTheThreadsToComeWouldPassLeavesAByte",
                 {{"proc/meminfo", "MemTotal:       25165824 kB\n"}, {"proc/self/status", kStatus}},
                 {kGiB + kReservationsToCome - 1, 0},
                 {24 * kGiB, 0, 1, 0},
                 1},
        TreeCase{"TheLeastOfAll",
                 With(kV2Job, {{"proc/meminfo", "MemTotal:       25165824 kB\n"}, {"proc/self/status", kStatus}}),
                 {6 * kGiB, 3 * kGiB},
                 {24 * kGiB, 3 * kGiB, 5 * kGiB - kReservationsToCome, 3 * kGiB - 600 * kMiB - kReservationsToCome},
                 3 * kGiB - 600 * kMiB - kReservationsToCome}),
    [](const auto& info) { return std::string(info.param.name); });

// What the limits leave now of the address space mapped, without the threads to come: what a team
// of threads about to be made is held against.
TEST(AddressSpaceLeft, IsTheLeastThatTheLimitsLeaveOfWhatIsMappedNow)
{
    const FakeTree root({{"proc/self/status", kStatus}});
    struct Case
    {
        ResourceLimits resources;
        // Here 0 means that nothing is left, and the largest value means that no limit is set,
        // unlike in MemoryLimits, where 0 stands for no limit.
        std::uint64_t left;
    };
    // With limits of 6 GiB and 2 GiB the address space leaves 6 - 1 = 5 GiB and the data 2048 -
    // 600 = 1448 MiB, so the data limit decides. The last case has 1 GiB mapped under a limit of
    // 512 MiB: the difference has to stop at 0, as an unsigned subtraction would wrap to a huge
    // figure.
    for (const Case& c : {Case{{0, 0}, std::numeric_limits<std::uint64_t>::max()}, Case{{6 * kGiB, 0}, 5 * kGiB},
                          Case{{6 * kGiB, 2 * kGiB}, 2 * kGiB - 600 * kMiB}, Case{{0, 2 * kGiB}, 2 * kGiB - 600 * kMiB},
                          Case{{512 * kMiB, 0}, 0}})
        EXPECT_EQ(AddressSpaceLeft(root.Path(), c.resources), c.left)
            << c.resources.addressSpace << " " << c.resources.data;
}

// A field of this process's /proc/self/status, in bytes.
std::uint64_t StatusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    // The caller passes the field with its colon, so that one name cannot match the start of a
    // longer one. The conversion skips the blanks before the number and stops at the kB after it.
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, field.size(), field) == 0)
            return std::stoull(line.substr(field.size())) * 1024;
    // A missing field gives 0, which the test below catches by requiring more than 4 MiB.
    return 0;
}

// The soft limits as the kernel applies them, set far above what this process maps (a sanitized
// one reserves terabytes) and put back afterwards.
TEST(ResourceLimits, AreTheSoftAddressSpaceAndDataLimits)
{
    struct rlimit addressSpace;
    struct rlimit data;
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &addressSpace), 0);
    ASSERT_EQ(::getrlimit(RLIMIT_DATA, &data), 0);
    // This is 1 PiB. The data limit gets half of it, so a reader that swapped the two limits would
    // be found out.
    const rlim_t far = rlim_t(1) << 50;
    // A soft limit cannot be set above its hard limit, so the test cannot run where either hard
    // limit is lower than this.
    if ((addressSpace.rlim_max != RLIM_INFINITY && addressSpace.rlim_max < far) ||
        (data.rlim_max != RLIM_INFINITY && data.rlim_max < far))
        GTEST_SKIP() << "hard limits below 1 PiB here";
    // Starting from a copy keeps rlim_max unchanged. Only the soft limit moves, since a process
    // without privileges could not raise a lowered hard limit again.
    struct rlimit lowered = addressSpace;
    lowered.rlim_cur = far;
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &lowered), 0);
    lowered = data;
    lowered.rlim_cur = far / 2;
    ASSERT_EQ(::setrlimit(RLIMIT_DATA, &lowered), 0);
    // The figures are only gathered while the changed limits are in force; they are compared after
    // the old ones are back.
    const ResourceLimits limits = ReadResourceLimits();
    // The process may map or unmap memory while the limits are being read, so its size is taken on
    // both sides of that reading to bracket it.
    const std::uint64_t mappedBefore = StatusBytes("VmSize:");
    const MemoryLimits read = ReadMemoryLimits();
    const std::uint64_t mappedAfter = StatusBytes("VmSize:");
    ::setrlimit(RLIMIT_AS, &addressSpace);
    ::setrlimit(RLIMIT_DATA, &data);
    EXPECT_EQ(limits.addressSpace, far);
    EXPECT_EQ(limits.data, far / 2);
    // This process's own files: less what it maps (a sanitized process maps terabytes) and the
    // threads to come.
    ASSERT_GT(mappedBefore, 4 * kMiB);
    // The smaller of the two sizes gives the upper bound, since less mapped leaves more.
    EXPECT_LE(read.addressSpace, far - std::min(mappedBefore, mappedAfter) - kReservationsToCome);
    // The larger size gives the lower bound, with 64 MiB to spare for what was mapped only between
    // the two readings. For sizes of 100 and 101 MiB, up to 165 MiB may have been taken off
    // besides the reservations.
    EXPECT_GE(read.addressSpace, far - std::max(mappedBefore, mappedAfter) - kReservationsToCome - 64 * kMiB);
    // The data part is not bracketed: it is enough that more than 1 MiB of private memory was
    // taken off as well as the reservations.
    EXPECT_LT(read.data, far / 2 - kReservationsToCome - kMiB);
    EXPECT_GT(read.physical, 0u);
}

} // namespace
