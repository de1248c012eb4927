#pragma once

#include <omp.h>

#include <functional>

namespace QevDatapackage
{

/// Threads of the pixel loops run while loading and building volumes: the team prepared for the
/// calling thread (PreparePixelThreads), else all processors but one. One under ThreadSanitizer:
/// libgomp is not instrumented, so TSan cannot see its barriers and would report every loop.
int PixelThreadCount();

/// Makes the calling thread's OpenMP team now, of all processors but one, and keeps its loops to
/// that size: libgomp keeps one team per forking thread for every later loop of as many threads
/// (a smaller one ends the surplus workers), and ends the process when it cannot make a thread.
/// Where the address space left (ulimit -v) cannot hold the workers' stacks, the thread's loops
/// run on it alone from now on, making no thread. Teams are made one at a time. `eachWorker` runs
/// on each worker of the team (not on this thread); what it throws is dropped. Returns the size.
int PreparePixelThreads(const std::function<void()>& eachWorker = {});

/// The size PreparePixelThreads gives a team where there is room: all processors but one.
int FullPixelThreadCount();

} // namespace QevDatapackage
