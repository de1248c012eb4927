#include "platform/MessageReceiver.h"

#include "platform/MessageService.h"
#include "platform/PostedMessageEvent.h"

MessageReceiver::MessageReceiver(Handler handler) : m_handler(std::move(handler))
{
    m_handle = MessageService::Register(this);
}

MessageReceiver::~MessageReceiver()
{
    // Once unregistered nobody can queue more; ~QObject then deletes what is still queued.
    MessageService::Unregister(m_handle);
}

bool MessageReceiver::event(QEvent* event)
{
    PostedMessageEvent* posted = PostedMessageEvent::FromReceived(event);
    if (!posted)
        return QObject::event(event);
    Dispatch(posted->message, posted->wParam, posted->lParam, std::move(posted->payload));
    return true;
}

void MessageReceiver::Dispatch(unsigned int message, std::uintptr_t wParam, std::intptr_t lParam,
                               std::unique_ptr<MessagePayload> payload)
{
    // A copy, so that a handler which ends up destroying this receiver still runs to its end.
    Handler handler = m_handler;
    if (handler)
        handler(message, wParam, lParam, std::move(payload));
}
