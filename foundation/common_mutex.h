#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace VornDicomCommon {

class IMutex
{
public:
    virtual ~IMutex() = default;
    virtual void Acquire() = 0;
    virtual void Release() = 0;
};

/// Re-entrant: the owning thread may acquire again and must release as often as it acquired.
class Mutex : public IMutex
{
public:
    Mutex() = default;
    ~Mutex() override = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    /// Blocks until the calling thread owns the mutex; a platform failure ends the process.
    void Acquire() override;
    /// Gives up one level of ownership; a thread that does not own the mutex changes nothing.
    void Release() override;
    /// Takes the mutex only when that needs no waiting.
    bool TryAcquire();

private:
    std::recursive_mutex mutex_;
    // Only the owner writes its own id here, so a thread that reads its own id owns the mutex.
    std::atomic<std::thread::id> owner_{};
    unsigned depth_ = 0; // touched by the owner only
};

/// Scoped hold of an IMutex (not owned).
class Lock
{
public:
    explicit Lock(IMutex& mutex);
    virtual ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    IMutex& GetMutex() const { return mutex_; }

private:
    IMutex& mutex_;
};

} // namespace VornDicomCommon
