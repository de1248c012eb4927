#include "platform/PreparedMessage.h"

#include "platform/MessageService.h"
#include "platform/PostedMessageEvent.h"

PreparedMessage::PreparedMessage(unsigned int message, std::uintptr_t wParam, std::intptr_t lParam,
                                 std::unique_ptr<MessagePayload> payload)
    : m_event(std::make_unique<PostedMessageEvent>(message, wParam, lParam, std::move(payload)))
{
}

PreparedMessage::~PreparedMessage() = default;

bool PreparedMessage::PostTo(ReceiverHandle receiver) noexcept
{
    if (!m_event)
        return false;
    try
    {
        return MessageService::Queue(receiver, m_event);
    }
    catch (...)
    {
        // Qt deleted the event it could not queue; one left here goes with this object.
        return false;
    }
}
