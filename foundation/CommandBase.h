#pragma once

namespace VornDicomCommon {

/// A unit of work, posted as a shared pointer to an active object and executed on its thread.
class CommandBase
{
public:
    virtual ~CommandBase() = default;

    /// Runs on the worker thread. Throwing ActObjQuitThreadLoop ends the worker's loop.
    virtual bool Execute() = 0;

    /// Called instead of Execute when the command is dropped unexecuted (the queue was
    /// cleared or destroyed, or its worker has ended); the base does nothing. Must not throw.
    virtual void Discard() {}
};

} // namespace VornDicomCommon
