#pragma once

#include <cstdint>
#include <memory>

#include "foundation/CommandBase.h"

namespace VornDicomCommon {

/// A command that other threads can wait for. It ends exactly once: executed (whatever
/// DoExecute returned or threw) or dropped unexecuted.
class SyncCommandBase : public CommandBase
{
public:
    SyncCommandBase();
    ~SyncCommandBase() override;

    /// Runs DoExecute, then marks the command done; an exception of DoExecute gives false.
    bool Execute() final;
    /// Marks a dropped command ended, so that its waiters return false instead of hanging.
    void Discard() override;

    /// Blocks until the command ended or timeoutMs passed: true once it was executed, false
    /// when it was dropped or the time ran out. Never call it on the worker that would run it.
    bool Wait(int32_t timeoutMs = 2147483647);
    /// True once the command was executed.
    bool IsDone() const;

protected:
    /// The work of the command.
    virtual bool DoExecute() = 0;
    void SignalDone();

private:
    struct CompletionSignal;

    void End(int state);

    std::unique_ptr<CompletionSignal> signal_;
};

} // namespace VornDicomCommon
