#pragma once

#include "cells/CellInformation.h"

/// A leaf of the layout tree: the place of one cell window.
class ControlCellInformation : public CellInformation
{
public:
    using CellInformation::CellInformation;
    int GetType() const override { return 2; }
};
