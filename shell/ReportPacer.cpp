/*
 * Spends a time budget on messages in each stretch. Deliver handles a message at once while budget
 * is left and otherwise keeps it; a queued Drain then works off what was kept and queues itself
 * again while some remains.
 */
#include "shell/ReportPacer.h"

#include <QMetaObject>
#include <QThread>

#include "foundation/SteadyClock.h"

ReportPacer::ReportPacer(Handler handler) : m_handler(std::move(handler)), m_clock(VornDicomCommon::SteadyNs)
{
}

ReportPacer::~ReportPacer() = default;

void ReportPacer::BeginStretch()
{
    m_stretchStart = m_clock();
    // Runs once the messages already queued have been delivered and the loop had its turn.
    QMetaObject::invokeMethod(this, [this] { m_stretchStart = -1; }, Qt::QueuedConnection);
}

void ReportPacer::Deliver(Message message)
{
    // While messages are kept, a new one joins them even if budget is left, or it would overtake
    // them.
    if (!m_pending.empty())
    {
        m_pending.push_back(std::move(message));
        return;
    }
    if (QThread::currentThread()->loopLevel() == 0)
    {
        m_handler(std::move(message));
        return;
    }
    if (m_stretchStart < 0)
        BeginStretch();
    if (m_clock() - m_stretchStart < kBudgetNs)
    {
        m_handler(std::move(message));
        return;
    }
    m_pending.push_back(std::move(message));
    ScheduleDrain();
}

void ReportPacer::ScheduleDrain()
{
    if (m_bDrainQueued)
        return;
    m_bDrainQueued = true;
    QMetaObject::invokeMethod(this, [this] { Drain(); }, Qt::QueuedConnection);
}

void ReportPacer::Drain()
{
    m_bDrainQueued = false;
    BeginStretch();
    // Time is checked between messages: with 30 ms each, two run, at 0 and 30 ms.
    while (!m_pending.empty() && m_clock() - m_stretchStart < kBudgetNs)
    {
        Message message = std::move(m_pending.front());
        m_pending.pop_front();
        m_handler(std::move(message));
    }
    if (!m_pending.empty())
        ScheduleDrain();
}
