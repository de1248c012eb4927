#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "foundation/StopRequest.h"

namespace VornDicomCommon
{

/// A stop request that counts how often the work asked it. From the `after`-th ask on it answers
/// stop: at once, or (WaitForRequest) only once somebody has called Request, holding the asking
/// thread until then, so that the work is caught in the middle until the side under test stops it.
/// `onTurn` runs on the thread of the `after`-th ask. Work that asks once per step and stops
/// asking once told to stop asks at most `after` + (threads - 1) times: the steps begun are
/// bounded however many the work had.
class StopAfterAsks : public StopRequest
{
public:
    enum class Turn
    {
        Stop,
        WaitForRequest,
    };

    explicit StopAfterAsks(long after, Turn turn = Turn::Stop, std::function<void()> onTurn = nullptr)
        : m_after(after), m_turn(turn), m_onTurn(std::move(onTurn))
    {
    }

    bool IsRequested() const override
    {
        const long ask = ++m_asks;
        if (ask < m_after)
            return StopRequest::IsRequested();
        if (ask == m_after && m_onTurn)
            m_onTurn();
        if (m_turn == Turn::WaitForRequest)
        {
            // Not a timing check: a side that never asks must not hang the suite.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!StopRequest::IsRequested() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (StopRequest::IsRequested())
                m_requestCame = true;
        }
        return true;
    }

    long GetAsks() const { return m_asks.load(); }
    /// WaitForRequest: Request was called while the work was held.
    bool RequestCame() const { return m_requestCame.load(); }

private:
    const long m_after;
    const Turn m_turn;
    const std::function<void()> m_onTurn;
    mutable std::atomic<long> m_asks{0};
    mutable std::atomic<bool> m_requestCame{false};
};

} // namespace VornDicomCommon
