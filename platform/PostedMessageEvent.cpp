#include "platform/PostedMessageEvent.h"

PostedMessageEvent::PostedMessageEvent(unsigned int message_, std::uintptr_t wParam_, std::intptr_t lParam_,
                                       std::unique_ptr<MessagePayload> payload_)
    : QEvent(EventType()), message(message_), wParam(wParam_), lParam(lParam_), payload(std::move(payload_))
{
}

QEvent::Type PostedMessageEvent::EventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}
