#pragma once

#include "platform/MessagePayload.h"

#include <QEvent>

#include <cstdint>
#include <memory>

// The event that carries a posted message to its MessageReceiver; used only inside platform/.
// Qt deletes an event it could not deliver, which frees the payload with it.
class PostedMessageEvent : public QEvent
{
public:
    PostedMessageEvent(unsigned int message, std::uintptr_t wParam, std::intptr_t lParam,
                       std::unique_ptr<MessagePayload> payload);
    ~PostedMessageEvent() override;

    /// The posting thread calls this just before queueing.
    void MarkPosted();
    /// The event as a posted message, or null when it is another event; the receiving thread
    /// calls this before it reads any of the event.
    static PostedMessageEvent* FromReceived(QEvent* event);

    static QEvent::Type EventType();

    unsigned int message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    std::unique_ptr<MessagePayload> payload;
};
