#pragma once

#include "platform/MessagePayload.h"
#include "platform/ReceiverHandle.h"

#include <cstdint>
#include <memory>

class PostedMessageEvent;

/// A posted message made now and posted later without memory of its own: a worker's last report,
/// which must reach the UI thread even when the worker has just failed for want of memory. Holds
/// its payload until it is posted (then the message owns it) or destroyed.
class PreparedMessage
{
public:
    /// Any thread; allocates the message.
    PreparedMessage(unsigned int message, std::uintptr_t wParam, std::intptr_t lParam,
                    std::unique_ptr<MessagePayload> payload);
    ~PreparedMessage();
    PreparedMessage(const PreparedMessage&) = delete;
    PreparedMessage& operator=(const PreparedMessage&) = delete;

    /// Any thread. Queues the message as MessageService::Post does, allocating nothing of its own
    /// (Qt's queue grows seldom). False when the receiver does not exist (any more), there is no
    /// application object, or it was posted before; a message not posted goes with this object.
    bool PostTo(ReceiverHandle receiver) noexcept;

private:
    std::unique_ptr<PostedMessageEvent> m_event;
};
