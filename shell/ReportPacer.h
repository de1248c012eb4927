#pragma once

#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "platform/MessagePayload.h"

/// Keeps the UI thread's work on a window's messages in short stretches. A scan may post
/// thousands of reports in a few milliseconds; handled in one go they would hold the event loop
/// for seconds, and a close, a key or a paint would wait behind them all. Each stretch of messages
/// handled without a return to the event loop ends after kBudgetNs: the messages that come later
/// are kept, in order, and handled on the loop's next turns, so what the user does in between
/// takes effect. Pacing needs a running event loop; without one (a call from a test) every
/// message is handled at once. UI thread only.
class ReportPacer : public QObject
{
public:
    struct Message
    {
        unsigned int id = 0;
        std::uintptr_t wParam = 0;
        std::intptr_t lParam = 0;
        std::unique_ptr<MessagePayload> payload;
    };
    using Handler = std::function<void(Message message)>;
    /// Nanoseconds of a steady clock.
    using Clock = std::function<std::int64_t()>;

    static constexpr std::int64_t kBudgetNs = 50'000'000;

    /// `handler` handles one message (it owns its payload).
    explicit ReportPacer(Handler handler);
    ~ReportPacer() override;

    /// Handles the message now, or keeps it behind those already kept.
    void Deliver(Message message);
    /// Messages kept for a later turn of the event loop.
    std::size_t GetPendingCount() const { return m_pending.size(); }
    /// For tests: the clock the stretches are measured with.
    void SetClock(Clock clock) { m_clock = std::move(clock); }

private:
    void BeginStretch();
    void ScheduleDrain();
    void Drain();

    Handler m_handler;
    Clock m_clock;
    std::deque<Message> m_pending;
    std::int64_t m_stretchStart = -1; // -1: the event loop had its turn since the last message
    bool m_bDrainQueued = false;
};
