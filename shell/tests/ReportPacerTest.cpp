// The pacer keeps the messages it holds back in the order they came, across stretches and when
// more arrive while some still wait.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "shell/ReportPacer.h"

#include <cstdint>
#include <vector>

TEST(ReportPacerTest, MessagesHeldBackAreHandledInTheOrderTheyCame)
{
    std::vector<unsigned int> handled;
    ReportPacer pacer([&handled](ReportPacer::Message message) { handled.push_back(message.id); });
    // Each reading of the clock takes 10 ms: a stretch holds a few messages.
    std::int64_t now = 0;
    pacer.SetClock([&now] { return now += 10'000'000; });
    constexpr unsigned int kFirst = 30;
    constexpr unsigned int kMessages = 60;
    std::size_t heldBack = 0;
    std::size_t heldWhenMoreCame = 0;
    QEventLoop loop;
    const auto deliver = [&pacer](unsigned int from, unsigned int to) {
        for (unsigned int id = from; id < to; ++id)
            pacer.Deliver({id, 0, 0, nullptr});
    };
    QMetaObject::invokeMethod(
        &loop,
        [&] {
            deliver(0, kFirst);
            heldBack = pacer.GetPendingCount();
            // The rest arrive on a later turn, while the first ones still wait.
            QMetaObject::invokeMethod(
                &loop,
                [&] {
                    heldWhenMoreCame = pacer.GetPendingCount();
                    deliver(kFirst, kMessages);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (handled.size() == kMessages || elapsed.elapsed() > 10'000)
            loop.quit();
    });
    poll.start(1);
    loop.exec();

    EXPECT_GT(heldBack, 0u);
    EXPECT_GT(heldWhenMoreCame, 0u);
    std::vector<unsigned int> expected;
    for (unsigned int id = 0; id < kMessages; ++id)
        expected.push_back(id);
    EXPECT_EQ(handled, expected);
    EXPECT_EQ(pacer.GetPendingCount(), 0u);
}

// A message that comes on a turn of its own while others are held back waits behind them: the
// loader may post it before the pacer asks for its next stretch, and it would otherwise begin a
// stretch of its own and be handled before them.
TEST(ReportPacerTest, ANewcomerWaitsBehindTheMessagesHeldBack)
{
    std::vector<unsigned int> handled;
    QEventLoop loop;
    ReportPacer pacer([&](ReportPacer::Message message) {
        handled.push_back(message.id);
        if (handled.size() == 3)
            loop.quit();
    });
    std::int64_t now = 0;
    pacer.SetClock([&now] { return now; });
    std::size_t heldBack = 0;
    const auto newcomer = [&pacer] { pacer.Deliver({2, 0, 0, nullptr}); };
    QMetaObject::invokeMethod(
        &loop,
        [&] {
            pacer.Deliver({0, 0, 0, nullptr}); // the turn's stretch begins
            QMetaObject::invokeMethod(&loop, newcomer, Qt::QueuedConnection);
            now += ReportPacer::kBudgetNs; // and its time is up
            pacer.Deliver({1, 0, 0, nullptr});
            heldBack = pacer.GetPendingCount();
        },
        Qt::QueuedConnection);
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    loop.exec();

    EXPECT_EQ(heldBack, 1u);
    EXPECT_EQ(handled, (std::vector<unsigned int>{0, 1, 2}));
}
