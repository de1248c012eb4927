#pragma once

#include <memory>

#include "cells/CommandIds.h"
#include "cells/CommandState.h"
#include "dicomdata/records/DicomSUVCalculator.h"

class Cell;

namespace QevDatapackage
{
class QevDicomPackage;
class QevDicomSeries;
}

/// The unit commands of PET series (Bq/ml, SUV lbm, bw, bsa, %). The unit belongs to the series,
/// not to a cell or a window: a choice goes to every PET series that can compute it. UI thread
/// only.
class PetUnits
{
public:
    /// The display type a unit command names.
    static QevDatapackage::SUVDisplayType Of(CommandId id);
    /// Every PET series of the package that can compute the unit shows it; the others keep theirs.
    static void SetForAll(const QevDatapackage::QevDicomPackage& package, QevDatapackage::SUVDisplayType unit);
    /// The cell shows a PET series in the unit.
    static bool IsShownIn(const Cell& cell, QevDatapackage::SUVDisplayType unit);
    /// The state of the unit's command for a series: checked for the unit it shows, enabled for
    /// that one and for those its calculator can compute; disabled for a series that is not PET or
    /// has no image or calculator yet.
    static CommandState StateFor(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series,
                                 QevDatapackage::SUVDisplayType unit);
};
