/*
 * Refuses each command by default, so a link overrides these only for ids it owns.
 */
#include "cells/ICommandTarget.h"

ICommandTarget::~ICommandTarget() = default;

bool ICommandTarget::OnCommand(CommandId)
{
    return false;
}

bool ICommandTarget::OnUpdateCommand(CommandId, CommandState&)
{
    return false;
}
