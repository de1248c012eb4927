#pragma once

namespace QevDatapackage
{

/// The last report of a loader command, made before its work and posted after it: posting needs no
/// memory, so a command given up for want of memory still ends, and the application does not wait
/// for its series for good. Whoever made it (the notifier, the receiver) outlives it.
class FinalReport
{
public:
    virtual ~FinalReport() = default;

    /// Any thread; once: a second call posts nothing. False when it was not delivered (the main
    /// window has gone, say). Allocates nothing and throws nothing, unless the notifier or receiver
    /// that made it says otherwise.
    virtual bool Post() noexcept = 0;
};

} // namespace QevDatapackage
