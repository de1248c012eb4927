#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/common_condition.h"
#include "foundation/common_mutex.h"

namespace VornDicomCommon {
class ActiveObjectFIFO;
class CommandBase;
} // namespace VornDicomCommon

namespace QevDatapackage {

class ILoadingNotifier;

/// State of the loader as its commands see it.
enum LoaderState
{
    LoaderRunning = 0,     ///< neither stopped nor interrupted
    LoaderStopped = 1,     ///< stopped, whatever the interrupt flag says
    LoaderInterrupted = 2, ///< the running load must hand back its remaining work
};

/// The reading threads allocate from heaps beside the main one (a few under a limit of address
/// space, kMallocArenasUnderLimit), which the C library grows a few pages at a time; every growth
/// holds the process's memory-map lock, and the page faults of all the other reading threads wait
/// for it (thousands of times for a series). Heaps that grow 16 MB at a time grow seldom. A heap
/// keeps that much beyond what it holds, touched once; a larger piece comes from a mapping of its
/// own that goes when it is freed. Loading a series of 1,000 slices takes the same page faults and
/// time either way.
/// Made by every loader; a process that masks or reads without one (a benchmark) calls it as the
/// viewer's start does.
void PrepareHeapsForReading();

/// Owner of the loading machinery: registers the image decoders once per process, owns the
/// loading thread and the scan thread (active objects on which all file reading runs) and keeps
/// the stopped, paused and interrupt flags through which the UI thread steers running work.
/// It never touches the data package.
///
/// The process uses one loader, GetInstance. CreateInstance makes further independent loaders
/// (tests, benchmarks); each stops its threads in Stop or, at the latest, in its destructor.
/// The owner of a loader calls Stop before it drops its last reference.
class QevDicomLoader
{
public:
    /// Milliseconds of a clock that never goes back. The loader's commands read it once when they
    /// start and once after each input, and report a batch when 100 ms have passed.
    using MonotonicClock = std::function<std::int64_t()>;

    /// The process-wide loader, made with its threads on the first call; safe from any thread.
    static std::shared_ptr<QevDicomLoader> GetInstance();
    /// Forgets the process-wide loader (call Stop on it first); the next GetInstance makes a new one.
    static void ReleaseInstance();
    /// Stops the process-wide loader, when one was made, and forgets it; returns once its threads
    /// have ended, however long they take. For an owner that ends without a deadline of its own.
    static void StopInstance();
    /// A loader of its own, not the process-wide one, with its threads started. An empty clock
    /// means the steady clock.
    static std::shared_ptr<QevDicomLoader> CreateInstance(MonotonicClock clock = MonotonicClock());

    virtual ~QevDicomLoader();
    QevDicomLoader(const QevDicomLoader&) = delete;
    QevDicomLoader& operator=(const QevDicomLoader&) = delete;

    /// Posts a scan of the folders and files to the scan thread; its results arrive through the
    /// notifier. False, with nothing posted, for an empty list or when the scan thread is missing.
    bool AysncReadFolderOrFiles(const std::vector<std::string>& folderOrFiles,
                                std::shared_ptr<ILoadingNotifier> notifier);
    /// Posts a command to the loading thread (nothing when that thread is missing). The loader's
    /// own commands (pre-loading, loading) are bound to this loader first.
    void PostLoadingCommand(const std::shared_ptr<VornDicomCommon::CommandBase>& command);
    /// Sets or clears the interrupt flag: a running pre-load or load hands back its rest at its
    /// next timed report; a scan that starts while it is set waits for the loading thread first.
    void SetInterrupt(bool interrupt);
    /// Sets the stopped flag for good, drops every queued command and ends and joins the loading
    /// thread, then the scan thread. Returns promptly: running commands test the flag between
    /// files. Further calls do nothing.
    void Stop();
    /// Stop waiting no longer than `deadline`: true once both threads have ended; false when one
    /// was still running then (inside a file the toolkit takes long to parse, say), which is
    /// left running.
    bool Stop(std::chrono::steady_clock::time_point deadline);
    /// The first half of Stop: sets the stopped flag and drops every queued command; waits for
    /// nothing.
    void RequestStop();
    LoaderState GetState();

    /// False when stopped; otherwise waits while paused (nothing sets paused) and returns true.
    bool WaitWhilePaused();
    /// False when stopped. While the interrupt flag is set, first waits until the loading thread
    /// has executed everything posted before this call (false when the loader stops meanwhile).
    bool SyncWithLoading();
    /// Cheap test between two files of a command.
    bool IsStopped() { return GetState() == LoaderStopped; }
    /// Reading of the loader's monotonic clock, in milliseconds.
    std::int64_t GetTickCount() const;

private:
    explicit QevDicomLoader(MonotonicClock clock);
    static std::shared_ptr<QevDicomLoader> Make(MonotonicClock clock);

    bool m_bStopped = false;
    bool m_bPaused = false;
    bool m_bInterrupt = false;
    VornDicomCommon::Condition m_condition;
    VornDicomCommon::Mutex m_mutex;                                       // guards the three flags and m_bQueuesCleared
    std::shared_ptr<VornDicomCommon::ActiveObjectFIFO> m_spLoadingThread; // fixed after construction
    std::shared_ptr<VornDicomCommon::ActiveObjectFIFO> m_spScanThread;    // fixed after construction
    std::thread::id m_loadingThreadId; // fixed after construction
    std::thread::id m_scanThreadId;    // fixed after construction
    MonotonicClock m_clock;
    std::weak_ptr<QevDicomLoader> m_wpSelf; // handed to the commands it posts
    bool m_bQueuesCleared = false;
    std::mutex m_joinMutex; // one caller at a time joins the threads
};

} // namespace QevDatapackage
