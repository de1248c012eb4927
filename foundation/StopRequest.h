#pragma once

#include <atomic>

namespace VornDicomCommon
{

/// Asks long work to give up early. The side that no longer wants the result calls Request (from
/// any thread); the work asks before each slice, row band or tile (StopCheck) and, once told to
/// stop, begins no further step and leaves nothing half-made behind. Work handed no request (a
/// null pointer) runs to its end. Once requested, a request stays so.
class StopRequest
{
public:
    StopRequest() = default;
    virtual ~StopRequest() = default;
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    void Request() { m_requested.store(true, std::memory_order_relaxed); }
    virtual bool IsRequested() const { return m_requested.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_requested{false};
};

/// The stop check of one piece of work, shared by the threads that run its loop: asks the
/// request before each step until it answers stop, then answers stop without asking again.
class StopCheck
{
public:
    explicit StopCheck(const StopRequest* request) : m_request(request) {}
    StopCheck(const StopCheck&) = delete;
    StopCheck& operator=(const StopCheck&) = delete;

    /// True when the next step is to be passed over.
    bool operator()()
    {
        if (m_stopped.load(std::memory_order_relaxed))
            return true;
        if (!m_request || !m_request->IsRequested())
            return false;
        m_stopped.store(true, std::memory_order_relaxed);
        return true;
    }
    /// Some step was passed over: the work is not whole.
    bool Stopped() const { return m_stopped.load(std::memory_order_relaxed); }

private:
    const StopRequest* m_request;
    std::atomic<bool> m_stopped{false};
};

} // namespace VornDicomCommon
