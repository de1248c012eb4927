#pragma once

#include <memory>

#include "workflow/IActionGenerator.h"

/// The generator of one action class. Holds no state.
template <class ActionType>
class ActionGenerator : public IActionGenerator
{
public:
    std::shared_ptr<IAction> Generate() override { return std::make_shared<ActionType>(); }
};
