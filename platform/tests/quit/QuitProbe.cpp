// Posts messages that are never handled, then ends the application object: every payload must be
// destroyed with it, and posting afterwards must fail. Exit code 0 when all of that holds.
#include "platform/MessageReceiver.h"
#include "platform/MessageService.h"
#include "platform/WindowMessages.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

namespace
{
std::atomic<int> alive{0};

struct CountedPayload : MessagePayload
{
    CountedPayload() { ++alive; }
    ~CountedPayload() override { --alive; }
};

bool Check(bool condition, const char* what)
{
    if (!condition)
        std::fprintf(stderr, "QuitProbe: %s (payloads alive: %d)\n", what, alive.load());
    return condition;
}
} // namespace

int main(int argc, char** argv)
{
    auto app = std::make_unique<QCoreApplication>(argc, argv);
    int handled = 0;
    MessageReceiver receiver([&](unsigned int, std::uintptr_t, std::intptr_t, std::unique_ptr<MessagePayload>) { ++handled; });

    bool ok = Check(MessageService::Post(receiver.Handle(), WM_LOADED_IMAGES, 0, 0, std::make_unique<CountedPayload>()),
                    "post on the UI thread failed");
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            MessageService::Post(receiver.Handle(), WM_LOADING_IMAGES, 0, i, std::make_unique<CountedPayload>());
    });
    worker.join();
    ok = Check(alive == 101, "payloads were lost before the application ended") && ok;

    app.reset(); // the event loop never ran
    ok = Check(alive == 0, "queued payloads outlived the application") && ok;
    ok = Check(!MessageService::Post(receiver.Handle(), WM_CELL_REDRAW, 0, 0, std::make_unique<CountedPayload>()),
               "post without an application succeeded") && ok;
    ok = Check(alive == 0 && handled == 0, "a payload survived a failed post") && ok;
    return ok ? 0 : 1;
}
