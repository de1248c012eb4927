#include "foundation/ProcessMemory.h"

#include "foundation/ProcessReservations.h"
#include "foundation/StringUtility.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace VornDicomCommon
{

namespace
{

// Above this a limit means none: cgroup v1 writes "unlimited" as the largest page-aligned signed
// 64-bit value, and no machine holds 4 EiB.
constexpr std::uint64_t kNoLimit = std::uint64_t(1) << 62;

std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

bool Contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Mount points write a space, a tab, a newline and a backslash as octal escapes.
std::string Unescaped(const std::string& field)
{
    std::string text;
    for (std::size_t k = 0; k < field.size(); ++k)
    {
        const std::string digits = field[k] == '\\' && k + 3 < field.size() ? field.substr(k + 1, 3) : std::string();
        if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; }))
        {
            text += static_cast<char>(std::stoi(digits, nullptr, 8));
            k += 3;
        }
        else
            text += field[k];
    }
    return text;
}

// 0 for "max", a value meaning none, or no value.
std::uint64_t LimitIn(const std::string& path)
{
    std::ifstream file(path);
    std::string value;
    if (!(file >> value) || value.empty() ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }) || value.size() > 19)
        return 0;
    const std::uint64_t limit = std::stoull(value);
    return limit >= kNoLimit ? 0 : limit;
}

struct CgroupMount
{
    std::string root;  // the folder of the hierarchy mounted
    std::string point; // where
};

// The mount of the v2 hierarchy (`controller` empty) or of the v1 one holding `controller`.
bool FindMount(const std::vector<std::string>& mountinfo, const std::string& controller, CgroupMount& mount)
{
    for (const std::string& line : mountinfo)
    {
        const std::vector<std::string> fields = SplitString(line, " ");
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4)
            continue;
        const std::string& type = *(dash + 1);
        const bool wanted = controller.empty()
                                ? type == "cgroup2"
                                : type == "cgroup" && Contains(SplitString(*(dash + 3), ","), controller);
        if (!wanted)
            continue;
        mount.root = Unescaped(fields[3]);
        mount.point = Unescaped(fields[4]);
        return true;
    }
    return false;
}

// The least limit in `file` of the cgroup at `path` and of its ancestors up to the mount's top.
std::uint64_t LeastLimitUp(const std::string& root, const CgroupMount& mount, const std::string& path,
                           const std::string& file)
{
    // Seen from another cgroup namespace the path need not lie below the mount's root: the
    // mount's top is then the nearest that can be read.
    std::string below;
    const std::string mountRoot = mount.root == "/" ? std::string() : mount.root;
    if (path.compare(0, mountRoot.size(), mountRoot) == 0 &&
        (path.size() == mountRoot.size() || path[mountRoot.size()] == '/'))
        below = path.substr(mountRoot.size());
    std::vector<std::string> parts;
    for (const std::string& part : SplitString(below, "/"))
        if (!part.empty() && part != "." && part != "..")
            parts.push_back(part);
    std::uint64_t least = 0;
    for (;; parts.pop_back())
    {
        std::string folder = root + mount.point;
        for (const std::string& part : parts)
            folder += "/" + part;
        const std::uint64_t limit = LimitIn(folder + "/" + file);
        if (limit != 0)
            least = least == 0 ? limit : std::min(least, limit);
        if (parts.empty())
            break;
    }
    return least;
}

std::uint64_t Least(std::uint64_t a, std::uint64_t b)
{
    return a == 0 ? b : b == 0 ? a : std::min(a, b);
}

std::uint64_t Product(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max()
                                                                       : a * b;
}

// The kibibytes of the line `field` of `lines` ("VmRSS:   2224184 kB"), in bytes; 0 without it.
std::uint64_t FieldBytes(const std::vector<std::string>& lines, const std::string& field)
{
    for (const std::string& line : lines)
    {
        if (line.compare(0, field.size(), field) != 0)
            continue;
        std::istringstream value(line.substr(field.size()));
        std::uint64_t kib = 0;
        value >> kib;
        return Product(kib, 1024);
    }
    return 0;
}

// What a soft limit of `most` leaves beyond `used`; 0 without a limit.
std::uint64_t LeftOf(std::uint64_t most, std::uint64_t used)
{
    return most == 0 ? 0 : most > used ? most - used : 1;
}

} // namespace

std::uint64_t PhysicalMemoryBytes(const std::string& root)
{
    if (const std::uint64_t total = FieldBytes(Lines(root + "/proc/meminfo"), "MemTotal:"); total != 0 || !root.empty())
        return total;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return Product(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(pageSize));
}

std::uint64_t CgroupMemoryLimit(const std::string& root)
{
    const std::vector<std::string> mountinfo = Lines(root + "/proc/self/mountinfo");
    std::uint64_t least = 0;
    for (const std::string& line : Lines(root + "/proc/self/cgroup"))
    {
        // "hierarchy:controllers:path"; the path may hold colons.
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        const bool v2 = line.compare(0, first, "0") == 0 && controllers.empty();
        if (!v2 && !Contains(SplitString(controllers, ","), "memory"))
            continue;
        CgroupMount mount;
        if (FindMount(mountinfo, v2 ? std::string() : "memory", mount))
            least = Least(least, LeastLimitUp(root, mount, path, v2 ? "memory.max" : "memory.limit_in_bytes"));
    }
    return least;
}

ResourceLimits ReadResourceLimits()
{
    const auto soft = [](int resource) -> std::uint64_t {
        struct rlimit limit;
        if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return 0;
        return static_cast<std::uint64_t>(limit.rlim_cur);
    };
    ResourceLimits limits;
    limits.addressSpace = soft(RLIMIT_AS);
    limits.data = soft(RLIMIT_DATA);
    return limits;
}

MemoryLimits ReadMemoryLimits(const std::string& root, const ResourceLimits& resources)
{
    MemoryLimits limits;
    limits.physical = PhysicalMemoryBytes(root);
    limits.cgroup = CgroupMemoryLimit(root);
    // The kernel counts against RLIMIT_AS every byte of address space mapped and against
    // RLIMIT_DATA every private writable one, touched or not, so that is what the limits are
    // counted against: what is mapped now, and the stacks of the threads still to come. What the C
    // library reserves beside what it uses is bounded (BoundProcessReservations); unbounded, it took
    // 1.5 GB of an idle viewer's address space, and a budget that counted only touched memory let
    // pixels in that no mapping could then hold.
    const std::vector<std::string> status = Lines(root + "/proc/self/status");
    limits.addressSpace = LeftOf(resources.addressSpace, FieldBytes(status, "VmSize:") + kReservationsToCome);
    limits.data = LeftOf(resources.data, FieldBytes(status, "VmData:") + kReservationsToCome);
    return limits;
}

std::uint64_t AddressSpaceLeft(const std::string& root, const ResourceLimits& resources)
{
    if (resources.addressSpace == 0 && resources.data == 0)
        return std::numeric_limits<std::uint64_t>::max();
    const std::vector<std::string> status = Lines(root + "/proc/self/status");
    const auto left = [](std::uint64_t most, std::uint64_t used) -> std::uint64_t {
        return most == 0 ? std::numeric_limits<std::uint64_t>::max() : most > used ? most - used : 0;
    };
    return std::min(left(resources.addressSpace, FieldBytes(status, "VmSize:")),
                    left(resources.data, FieldBytes(status, "VmData:")));
}

std::uint64_t ProcessMemoryBytes(const MemoryLimits& limits)
{
    const std::uint64_t physical = limits.physical != 0 ? limits.physical : kProcessMemoryFloor;
    return Least(Least(Least(physical, limits.cgroup), limits.addressSpace), limits.data);
}

std::uint64_t ProcessMemoryBytes()
{
    static const std::uint64_t bytes = ProcessMemoryBytes(ReadMemoryLimits());
    return bytes;
}

} // namespace VornDicomCommon
