/*
 * Pairs a recursive mutex with an owner id and a depth, so that Release can tell whether the
 * caller holds it. Lock ties one Acquire and one Release to a scope through IMutex.
 */
#include "foundation/common_mutex.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace VornDicomCommon {

namespace {

[[noreturn]] void AssertFailed(const char* expression, const char* file, int line)
{
    const char* slash = std::strrchr(file, '/');
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, slash ? slash + 1 : file, line);
    std::fflush(stderr);
    std::abort();
}

} // namespace

void Mutex::Acquire()
{
    try {
        mutex_.lock();
    } catch (const std::system_error&) {
        AssertFailed("res == WAIT_OBJECT_0", __FILE__, __LINE__);
    }
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    ++depth_;
}

bool Mutex::TryAcquire()
{
    if (!mutex_.try_lock())
        return false;
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    ++depth_;
    return true;
}

void Mutex::Release()
{
    // Unlocking a std::recursive_mutex that one does not own is undefined; the platform's
    // release simply fails in that case, so do the same.
    if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return;
    // After two acquires the first release leaves depth 1 and the owner in place. The id is
    // cleared before the unlock, since clearing it afterwards could wipe out the id of the next
    // owner.
    if (--depth_ == 0)
        owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
}

Lock::Lock(IMutex& mutex)
    : mutex_(mutex)
{
    mutex_.Acquire();
}

Lock::~Lock()
{
    mutex_.Release();
}

} // namespace VornDicomCommon
