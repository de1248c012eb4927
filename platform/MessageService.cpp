#include "platform/MessageService.h"

#include "platform/MessageReceiver.h"
#include "platform/PostedMessageEvent.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace
{
// Live receivers by id. A post looks its receiver up and queues the event under the same lock
// that the receiver's destructor takes to unregister, so it never reaches a destroyed object.
struct ReceiverRegistry
{
    std::mutex mutex;
    std::unordered_map<std::uint64_t, MessageReceiver*> receivers;
    std::atomic<std::uint64_t> nextId{1};
};

ReceiverRegistry& Registry()
{
    // Never destroyed: receivers and posting threads may outlive static destruction order.
    static ReceiverRegistry* registry = new ReceiverRegistry;
    return *registry;
}
} // namespace

bool MessageService::Post(ReceiverHandle receiver, unsigned int message, std::uintptr_t wParam,
                          std::intptr_t lParam, std::unique_ptr<MessagePayload> payload)
{
    // Declared before the lock: an undelivered event (and its payload) dies after the unlock.
    auto event = std::make_unique<PostedMessageEvent>(message, wParam, lParam, std::move(payload));
    return Queue(receiver, event);
}

bool MessageService::Queue(ReceiverHandle receiver, std::unique_ptr<PostedMessageEvent>& event)
{
    ReceiverRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.receivers.find(receiver.Id());
    if (it == registry.receivers.end() || !QCoreApplication::instance())
        return false;
    event->MarkPosted();
    QCoreApplication::postEvent(it->second, event.release()); // Qt owns the event from here
    return true;
}

bool MessageService::Send(ReceiverHandle receiver, unsigned int message, std::uintptr_t wParam,
                          std::intptr_t lParam, std::unique_ptr<MessagePayload> payload)
{
    MessageReceiver* target = nullptr;
    {
        ReceiverRegistry& registry = Registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.receivers.find(receiver.Id());
        if (it == registry.receivers.end() || it->second->thread() != QThread::currentThread())
            return false;
        target = it->second;
    }
    // Only this thread can destroy the receiver, so it is still there after the unlock; the
    // handler runs unlocked because it may post, send or destroy receivers itself.
    target->Dispatch(message, wParam, lParam, std::move(payload));
    return true;
}

bool MessageService::IsAlive(ReceiverHandle receiver)
{
    ReceiverRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.receivers.count(receiver.Id()) != 0;
}

ReceiverHandle MessageService::Register(MessageReceiver* receiver)
{
    ReceiverRegistry& registry = Registry();
    ReceiverHandle handle(registry.nextId.fetch_add(1));
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.receivers.emplace(handle.Id(), receiver);
    return handle;
}

void MessageService::Unregister(ReceiverHandle handle)
{
    ReceiverRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.receivers.erase(handle.Id());
}
