#pragma once

#include "foundation/SyncCommandBase.h"

namespace VornDicomCommon {

/// Barrier: posted behind some work, its Wait returns when that work has been executed.
class EmptySyncCommand : public SyncCommandBase
{
protected:
    bool DoExecute() override { return false; }
};

} // namespace VornDicomCommon
