#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Built on the standard library only, so the tests do not lean on the primitives they test.
namespace threading_test {

/// Closed until opened, then lets everybody through.
class Gate
{
public:
    void Open()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    void Pass()
    {
        std::unique_lock<std::mutex> hold(mutex_);
        opened_.wait(hold, [this] { return open_; });
    }
    bool IsOpen()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return open_;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

/// Polls until the predicate holds; false if it still fails after the limit.
template <class Predicate>
bool WaitUntil(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace threading_test
