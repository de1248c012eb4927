#pragma once

#include "platform/MessagePayload.h"
#include "platform/ReceiverHandle.h"

#include <cstdint>
#include <memory>

class MessageReceiver;
class PostedMessageEvent;

/// Window messages between threads and windows: a message id (see WindowMessages.h), two
/// word-sized parameters and an optional payload, addressed to a MessageReceiver by handle.
///
/// Payload ownership: Post and Send always take the payload. It goes to the handler, or it is
/// destroyed when the message cannot be delivered: at once when the call fails, later (on the UI
/// thread) when the receiver is destroyed or the application object ends with the message still
/// queued.
///
/// Worker threads that post must be stopped before the application object is destroyed.
class MessageService
{
public:
    /// Any thread. Queues the message; the receiver's handler gets it later on the UI thread.
    /// Returns false when the receiver does not exist (any more) or there is no application object.
    static bool Post(ReceiverHandle receiver, unsigned int message, std::uintptr_t wParam = 0,
                     std::intptr_t lParam = 0, std::unique_ptr<MessagePayload> payload = nullptr);

    /// UI thread (the receiver's thread). Calls the receiver's handler before returning.
    /// Returns false without calling it when the receiver does not exist or lives in another thread.
    static bool Send(ReceiverHandle receiver, unsigned int message, std::uintptr_t wParam = 0,
                     std::intptr_t lParam = 0, std::unique_ptr<MessagePayload> payload = nullptr);

    /// Any thread. Whether the receiver exists now (it may be gone a moment later).
    static bool IsAlive(ReceiverHandle receiver);

private:
    friend class MessageReceiver;
    friend class PreparedMessage;
    /// Queues `event` for `receiver`, which takes it over; false, leaving it, when there is none.
    static bool Queue(ReceiverHandle receiver, std::unique_ptr<PostedMessageEvent>& event);
    static ReceiverHandle Register(MessageReceiver* receiver);
    static void Unregister(ReceiverHandle handle);
};
