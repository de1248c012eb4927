/*
 * Gives the failures of a message queue a common base, so that callers can catch one kind or all;
 * handlers for derived classes must come before the base's.
 */
#pragma once

#include <exception>

namespace VornDicomCommon {

/// Failures of a message queue; each class answers its fixed text.
class MessageQueueException : public std::exception
{
public:
    // Returns a string literal, so the pointer outlives the exception.
    const char* what() const noexcept override { return "Message Queue Exception"; }
};

class MessageQueueConstructorFailure : public MessageQueueException
{
public:
    const char* what() const noexcept override { return "Message Queue Constructor Failure"; }
};

class MessageQueueDeactivated : public MessageQueueException
{
public:
    const char* what() const noexcept override { return "Message Queue Deactivated"; }
};

class MessageQueueTimeout : public MessageQueueException
{
public:
    const char* what() const noexcept override { return "Message Queue Waiting Timeout"; }
};

} // namespace VornDicomCommon
