#pragma once

#include <memory>

/// Base of the records that travel with a posted message. The sender allocates one, the message
/// owns it on the way, and the receiving handler takes it over; a message that is never handled
/// destroys its payload, so nothing leaks when a window is gone. A payload's destructor may run
/// inside Qt's event queue clean-up: it must not post or send messages.
class MessagePayload
{
public:
    virtual ~MessagePayload() = default;
};

/// Takes the payload over as a T. Returns null and leaves `payload` untouched when it is empty or
/// of another type (the caller's unique_ptr still frees it).
template <typename T>
std::unique_ptr<T> TakePayload(std::unique_ptr<MessagePayload>& payload)
{
    T* typed = dynamic_cast<T*>(payload.get());
    if (!typed)
        return nullptr;
    payload.release();
    return std::unique_ptr<T>(typed);
}
