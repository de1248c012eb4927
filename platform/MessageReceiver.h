#pragma once

#include "platform/MessagePayload.h"
#include "platform/ReceiverHandle.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

/// The receiving end of posted and sent messages for one window. A window holds one as a member
/// (not as a Qt child), so it stops receiving as soon as the window's own destructor runs:
///
///     MessageReceiver m_receiver{[this](unsigned int id, std::uintptr_t w, std::intptr_t l,
///                                       std::unique_ptr<MessagePayload> p) { OnMessage(id, w, l, std::move(p)); }};
///
/// Create and destroy it on the UI thread; the handler runs there, one message at a time, in the
/// order the messages were posted (per posting thread). The handler owns the payload it gets.
/// A handler must not destroy its own window directly (use deleteLater).
class MessageReceiver : public QObject
{
public:
    using Handler = std::function<void(unsigned int message, std::uintptr_t wParam, std::intptr_t lParam,
                                       std::unique_ptr<MessagePayload> payload)>;

    /// Registers at once: Handle() is valid from here until the destructor.
    explicit MessageReceiver(Handler handler);
    /// Unregisters first (posts to this handle fail from then on), then drops the messages still
    /// in flight together with their payloads.
    ~MessageReceiver() override;

    MessageReceiver(const MessageReceiver&) = delete;
    MessageReceiver& operator=(const MessageReceiver&) = delete;

    /// Any thread may keep and use the handle.
    ReceiverHandle Handle() const { return m_handle; }

protected:
    bool event(QEvent* event) override;

private:
    friend class MessageService;
    void Dispatch(unsigned int message, std::uintptr_t wParam, std::intptr_t lParam,
                  std::unique_ptr<MessagePayload> payload);

    Handler m_handler;
    ReceiverHandle m_handle;
};
