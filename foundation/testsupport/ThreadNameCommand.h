#pragma once

#include <future>
#include <string>

#include "foundation/CommandBase.h"
#include "foundation/Thread.h"

namespace threading_test
{

/// Posted to an active object, tells the name its thread carries for the system.
class ThreadNameCommand : public VornDicomCommon::CommandBase
{
public:
    std::promise<std::string> name;
    bool Execute() override
    {
        name.set_value(VornDicomCommon::Thread::CurrentName());
        return true;
    }
};

} // namespace threading_test
