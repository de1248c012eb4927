/*
 * Maps unit commands to display types, applies a unit to the PET series of a package, and answers
 * which unit is shown or can be chosen. The unit is kept in each series' calculator, so these
 * functions hold no state of their own.
 */
#include "shell/PetUnits.h"

#include "cells/Cell.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"

QevDatapackage::SUVDisplayType PetUnits::Of(CommandId id)
{
    switch (id)
    {
    case ID_UNIT_BQML:
        return QevDatapackage::SUVDisplayBQML;
    case ID_UNIT_SUV_LBM:
        return QevDatapackage::SUVDisplayLBM;
    case ID_UNIT_SUV_BW:
        return QevDatapackage::SUVDisplayBW;
    case ID_UNIT_SUV_BSA:
        return QevDatapackage::SUVDisplayBSA;
    // Every other id, not just one command, gives this type.
    default:
        return QevDatapackage::SUVDisplayUnit;
    }
}

void PetUnits::SetForAll(const QevDatapackage::QevDicomPackage& package, QevDatapackage::SUVDisplayType unit)
{
    for (const std::shared_ptr<QevDatapackage::QevDicomSeries>& series : package.GetAllSeries())
    {
        if (series && series->GetModality() == "PT" && series->GetSUVCalculatorForImage(0))
            series->SetSUVDisplayType(unit);
    }
}

bool PetUnits::IsShownIn(const Cell& cell, QevDatapackage::SUVDisplayType unit)
{
    const Cell::SeriesPtr series = cell.GetSeries();
    if (!series || series->GetModality() != "PT")
        return false;
    const std::shared_ptr<QevDatapackage::DicomSUVCalculator> calculator = series->GetSUVCalculator();
    // A series without a calculator counts as showing SUVDisplayUnit, whereas StateFor leaves the
    // command unchecked and disabled in that case.
    return (calculator ? calculator->displayType : QevDatapackage::SUVDisplayUnit) == unit;
}

CommandState PetUnits::StateFor(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series,
                                QevDatapackage::SUVDisplayType unit)
{
    CommandState state{false, false};
    if (!series || series->GetModality() != "PT" || !series->GetImage(0))
        return state;
    // The calculator as it is: a rule must not reconfigure it.
    const std::shared_ptr<QevDatapackage::DicomSUVCalculator> calculator = series->GetSUVCalculator();
    if (!calculator)
        return state;
    state.checked = calculator->displayType == unit;
    // The unit on show stays enabled even if the calculator reports it as unavailable; the
    // calculator is asked only about the others.
    state.enabled = state.checked || calculator->IsDisplayTypeAvailable(unit);
    return state;
}
