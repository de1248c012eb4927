#include "platform/PostedMessageEvent.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace
{
// Qt's queue lock is invisible to ThreadSanitizer (Qt is not instrumented), so the hand-over of
// an event from the posting thread to the receiving one is announced to it here.
void AnnounceRelease(const void* event)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(event));
#else
    (void)event;
#endif
}

void AnnounceAcquire(const void* event)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(event));
#else
    (void)event;
#endif
}
} // namespace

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

PostedMessageEvent::~PostedMessageEvent()
{
    // Qt may delete an undelivered event on the UI thread without delivering it.
    AnnounceAcquire(this);
}

void PostedMessageEvent::MarkPosted()
{
    AnnounceRelease(this);
}

PostedMessageEvent* PostedMessageEvent::FromReceived(QEvent* event)
{
    AnnounceAcquire(event);
    return event->type() == EventType() ? static_cast<PostedMessageEvent*>(event) : nullptr;
}
