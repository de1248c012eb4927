#pragma once

#include <cstdint>

#include "foundation/ProcessMemory.h"

namespace VornDicomCommon
{

/// What the C library reserves of the address space beside what the process uses, bounded so that
/// a limit of it (ulimit -v) is spent on images: unbounded, an idle viewer reserved 1.5 GB for
/// 41 MB it had touched (a 64 MB malloc heap for each of its 30-odd threads, 8 MB of stack each).

/// The stack of every thread made after BoundProcessReservations: ours, Qt's and the OpenMP
/// workers' (unless OMP_STACKSIZE says otherwise). The deepest stack of the viewer's threads is the
/// toolkit's read of a file nested as deep as is read (128 levels), a small part of it.
constexpr std::uint64_t kThreadStackBytes = std::uint64_t(2) << 20;

/// The malloc heaps of the threads beside the main one where a limit counts what they reserve
/// (RLIMIT_AS or RLIMIT_DATA): each reserves 64 MB of address space. Without such a limit nothing
/// counts a heap's reservation but its pages in use, and the C library keeps a heap for each thread
/// that allocates: four shared by the scan's and the loader's readers made them wait for each
/// other's locks and heap growth, and every open took 2.4 to 3 times as long.
constexpr int kMallocArenasUnderLimit = 4;

/// The malloc heaps beside the main one that BoundProcessReservations allows under `limits`: 0 for
/// the C library's own choice, without a limit of address space or data.
int MallocArenasFor(const ResourceLimits& limits);

/// Threads the viewer may still make once it has started (a volume build's thread and its OpenMP
/// team at each "Open 3D Window", Qt's), whose stacks must find address space then: a thread the
/// OpenMP runtime cannot make ends the process.
constexpr std::uint64_t kThreadsToCome = 32;

/// The address space held apart for the threads to come.
constexpr std::uint64_t kReservationsToCome = kThreadsToCome * kThreadStackBytes;

/// Bounds the stacks of the threads made from now on and, under a limit of address space or data,
/// the number of malloc heaps (MallocArenasFor). Call first thing in main, before any thread is
/// made. False when the C library refused either.
bool BoundProcessReservations(const ResourceLimits& limits = ReadResourceLimits());

/// The malloc heaps BoundProcessReservations allowed in this process; 0 for the C library's own
/// choice (also before it is called).
int MallocArenaBound();

} // namespace VornDicomCommon
