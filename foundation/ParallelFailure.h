#pragma once

#include <atomic>
#include <exception>
#include <mutex>

namespace VornDicomCommon
{

/// The first exception thrown inside an OpenMP region, carried out of it: nothing may leave a
/// region (the runtime would end the process), so its threads run what may throw (a scratch
/// buffer, say) through Run, pass over their steps once Failed, and the thread that began the
/// region calls Rethrow after it. Thread-safe.
class ParallelFailure
{
public:
    ParallelFailure() = default;
    ParallelFailure(const ParallelFailure&) = delete;
    ParallelFailure& operator=(const ParallelFailure&) = delete;

    /// Runs `work`; what it throws is kept (the first of all threads) instead of leaving. True
    /// when it ran to its end.
    template <class Work>
    bool Run(Work&& work) noexcept
    {
        try
        {
            work();
            return true;
        }
        catch (...)
        {
            Keep(std::current_exception());
            return false;
        }
    }

    bool Failed() const { return m_failed.load(std::memory_order_relaxed); }

    /// Outside the region: throws what was kept; returns when nothing failed.
    void Rethrow()
    {
        if (!Failed())
            return;
        std::exception_ptr first;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            first = m_first;
        }
        std::rethrow_exception(first);
    }

private:
    void Keep(std::exception_ptr exception) noexcept
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_first)
            m_first = std::move(exception);
        m_failed.store(true, std::memory_order_relaxed);
    }

    std::atomic<bool> m_failed{false};
    std::mutex m_mutex;
    std::exception_ptr m_first;
};

} // namespace VornDicomCommon
