/*
 * Forwards the worker loop and queue reset to the template; the factory turns construction
 * failures into an empty pointer.
 */
#include "foundation/ActiveObjectFIFO.h"

namespace VornDicomCommon {

ActiveObjectFIFO::ActiveObjectFIFO() = default;

ActiveObjectFIFO::~ActiveObjectFIFO()
{
    // Joining here keeps another thread's loop from running while destruction changes the object's
    // dynamic type.
    StopAndJoin();
}

void ActiveObjectFIFO::Run()
{
    ActiveObject<StrategyFIFO>::Run();
}

void ActiveObjectFIFO::ResetQueue(uint64_t capacity)
{
    ActiveObject<StrategyFIFO>::ResetQueue(capacity);
}

std::shared_ptr<ActiveObjectFIFO> MakeActiveObjectFIFO()
{
    try {
        return std::shared_ptr<ActiveObjectFIFO>(new ActiveObjectFIFO());
    } catch (...) {
        return std::shared_ptr<ActiveObjectFIFO>();
    }
}

} // namespace VornDicomCommon
