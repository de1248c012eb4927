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
