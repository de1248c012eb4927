#pragma once

#include <cstdint>

namespace VornDicomCommon
{

/// What the C library reserves of the address space beside what the process uses, bounded so that
/// a limit of it (ulimit -v) is spent on images: unbounded, an idle viewer reserved 1.5 GB for
/// 41 MB it had touched (a 64 MB malloc heap for each of its 30-odd threads, 8 MB of stack each).

/// The stack of every thread made after BoundProcessReservations: ours, Qt's and the OpenMP
/// workers' (unless OMP_STACKSIZE says otherwise). The deepest stack of the viewer's threads is the
/// toolkit's read of a file nested as deep as is read (128 levels), a small part of it.
constexpr std::uint64_t kThreadStackBytes = std::uint64_t(2) << 20;

/// The malloc heaps of the threads beside the main one; each reserves 64 MB of address space.
/// Fewer than the threads reading side by side would make them wait for each other's heap.
constexpr int kMallocArenas = 4;

/// Threads the viewer may still make once it has started (a volume build's thread and its OpenMP
/// team at each "Open 3D Window", Qt's), whose stacks must find address space then: a thread the
/// OpenMP runtime cannot make ends the process.
constexpr std::uint64_t kThreadsToCome = 32;

/// The address space held apart for the threads to come.
constexpr std::uint64_t kReservationsToCome = kThreadsToCome * kThreadStackBytes;

/// Bounds the stacks of the threads made from now on and the number of malloc heaps. Call first
/// thing in main, before any thread is made. False when the C library refused either.
bool BoundProcessReservations();

} // namespace VornDicomCommon
