#pragma once

#include <memory>
#include <vector>

#include "foundation/IObserver.h"
#include "foundation/common_mutex.h"

namespace VornDicomCommon {

/// Observable model: keeps its observers in attach order and shares their ownership.
/// The list may change on one thread while another notifies: Notify calls the observers that
/// were attached when it started, without holding the list's lock.
class IModel
{
public:
    IModel();
    virtual ~IModel();
    IModel(const IModel&) = delete;
    IModel& operator=(const IModel&) = delete;

    /// Appends; an observer attached twice hears every event twice.
    void Attach(std::shared_ptr<IObserver> observer);
    /// Releases every observer; one that nobody else holds is destroyed here (unless a
    /// notification running on another thread still calls it).
    void DetachAll();
    /// Calls Update(eventCode) on each observer in attach order, on the calling thread.
    void Notify(int eventCode);
    /// Restores the model's defaults; the base has none.
    virtual void Reset();

    /// Copy of the observer list, in attach order.
    std::vector<std::shared_ptr<IObserver>> GetObservers() const;

private:
    mutable Mutex mutex_; // guards observers_ only, never held while an observer runs
    std::vector<std::shared_ptr<IObserver>> observers_;
};

} // namespace VornDicomCommon
