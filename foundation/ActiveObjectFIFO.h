#pragma once

#include <memory>

#include "foundation/ActiveObject.h"

namespace VornDicomCommon {

/// The active object that the system instantiates; held as std::shared_ptr<ActiveObjectFIFO>.
class ActiveObjectFIFO : public ActiveObject<StrategyFIFO>
{
public:
    ActiveObjectFIFO();
    ~ActiveObjectFIFO() override;

    void Run() override;
    void ResetQueue(uint64_t capacity) override;
};

/// Makes an active object that is not started yet (the owner calls Start); empty on failure.
std::shared_ptr<ActiveObjectFIFO> MakeActiveObjectFIFO();

} // namespace VornDicomCommon
