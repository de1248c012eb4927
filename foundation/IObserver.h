#pragma once

namespace VornDicomCommon {

/// Receives a model's event codes; held by std::shared_ptr. Update runs on the notifying thread
/// (the scenes notify from the render thread).
class IObserver
{
public:
    virtual ~IObserver() = default;
    virtual void Update(int eventCode) = 0;
};

} // namespace VornDicomCommon
