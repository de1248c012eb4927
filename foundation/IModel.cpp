/*
 * Keeps a locked list of shared observers and works on copies or swapped-out lists, so no observer
 * code runs under the lock.
 */
#include "foundation/IModel.h"

#include <utility>

namespace VornDicomCommon {

IModel::IModel() = default;

IModel::~IModel() = default;

void IModel::Attach(std::shared_ptr<IObserver> observer)
{
    Lock lock(mutex_);
    observers_.push_back(std::move(observer));
}

void IModel::DetachAll()
{
    std::vector<std::shared_ptr<IObserver>> released;
    {
        Lock lock(mutex_);
        released.swap(observers_);
    }
    // Destroyed outside the lock: an observer's destructor may come back to this model.
}

void IModel::Notify(int eventCode)
{
    // The copy lives until the loop ends, so an observer may attach or detach others, even itself,
    // during Update.
    for (const std::shared_ptr<IObserver>& observer : GetObservers())
        if (observer)
            observer->Update(eventCode);
}

void IModel::Reset()
{
}

std::vector<std::shared_ptr<IObserver>> IModel::GetObservers() const
{
    Lock lock(mutex_);
    return observers_;
}

} // namespace VornDicomCommon
