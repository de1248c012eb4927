#pragma once

#include <memory>

class IAction;

/// Makes the action of one tool; the ActionManager keeps one per tool id.
class IActionGenerator
{
public:
    virtual ~IActionGenerator() = default;
    /// A new action with its members at their initial values; the caller owns it.
    virtual std::shared_ptr<IAction> Generate() = 0;
};
