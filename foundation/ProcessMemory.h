#pragma once

#include <cstdint>
#include <string>

namespace VornDicomCommon
{

/// What bounds the memory of this process; 0 stands for "none" (or, for `physical`, "not known").
struct MemoryLimits
{
    std::uint64_t physical = 0;
    /// The memory cgroup's limit: the least of its own and its ancestors', v1 or v2.
    std::uint64_t cgroup = 0;
    /// What RLIMIT_AS and RLIMIT_DATA leave beyond the address space the process has mapped when
    /// they are read (all of it, and the private writable part) and the stacks of the threads it
    /// may still make (kReservationsToCome); at least 1 byte.
    std::uint64_t addressSpace = 0;
    std::uint64_t data = 0;
};

/// The soft RLIMIT_AS and RLIMIT_DATA; 0 stands for none.
struct ResourceLimits
{
    std::uint64_t addressSpace = 0;
    std::uint64_t data = 0;
};

/// The memory assumed where the system says nothing of its own: the least a machine that runs the
/// viewer has. Failing closed there refuses large files on such a system; failing open would let
/// the kernel end the process.
constexpr std::uint64_t kProcessMemoryFloor = std::uint64_t(2) << 30;

/// Every reading below takes the system's files from under `root`: "" for this process, a folder of
/// fake /proc and /sys files in tests.

/// The machine's memory: MemTotal of /proc/meminfo (for this process, the system's page count
/// where that cannot be read); 0 when neither says.
std::uint64_t PhysicalMemoryBytes(const std::string& root = std::string());

/// The memory cgroup limit of the process whose /proc/self/cgroup, /proc/self/mountinfo and cgroup
/// files lie under `root`: memory.max (v2) or memory.limit_in_bytes (v1) of its cgroup and of each
/// ancestor up to the mount's top, the least; 0 when none is set ("max", a value near 2^63, or no
/// file).
std::uint64_t CgroupMemoryLimit(const std::string& root = std::string());

/// This process's soft resource limits, read now.
ResourceLimits ReadResourceLimits();

/// The limits of the process whose files lie under `root`, under the resource limits `resources`.
MemoryLimits ReadMemoryLimits(const std::string& root = std::string(),
                              const ResourceLimits& resources = ReadResourceLimits());

/// What RLIMIT_AS and RLIMIT_DATA (`resources`) leave now of the address space of the process whose
/// files lie under `root`, the least of the two; the most a 64-bit count holds without either.
std::uint64_t AddressSpaceLeft(const std::string& root = std::string(),
                               const ResourceLimits& resources = ReadResourceLimits());

/// What a process under `limits` may use: the least of them, with `physical` at the floor above
/// when the system does not say.
std::uint64_t ProcessMemoryBytes(const MemoryLimits& limits);

/// What this process may use, read once.
std::uint64_t ProcessMemoryBytes();

} // namespace VornDicomCommon
