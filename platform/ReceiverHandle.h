#pragma once

#include <cstdint>

/// Names a MessageReceiver by id rather than by address, so any thread may keep one after the
/// window is gone: posting to it then just fails. Ids are never reused; the null handle names
/// nothing.
class ReceiverHandle
{
public:
    constexpr ReceiverHandle() = default;
    constexpr explicit ReceiverHandle(std::uint64_t id) : m_id(id) {}

    constexpr std::uint64_t Id() const { return m_id; }
    constexpr bool IsNull() const { return m_id == 0; }

    friend constexpr bool operator==(ReceiverHandle a, ReceiverHandle b) { return a.m_id == b.m_id; }
    friend constexpr bool operator!=(ReceiverHandle a, ReceiverHandle b) { return a.m_id != b.m_id; }

private:
    std::uint64_t m_id = 0;
};
