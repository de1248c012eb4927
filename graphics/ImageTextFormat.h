#pragma once

#include <ctime>
#include <string>

#include "cells/ImageTextLayout.h"
#include "dicomdata/privacy/PatientPrivacy.h"

class Cell;

/// Texts of the corner-text items. A layout's format is data, never a printf format: only its one
/// placeholder is replaced here, so a percent sign or a second conversion in a layout, or in a
/// value, prints as written.
namespace ImageTextFormat
{

/// Longest value text (in bytes, cut at a character boundary) an item shows.
constexpr std::size_t kMaxValueLength = 199;

/// `format` (as ImageTextLayout converts it: "%%" a percent sign, one "%s" placeholder) with the
/// first "%s" replaced by `value`; any other "%" sequence is kept as text.
std::string ExpandText(const std::string& format, const std::string& value);
/// `format` with its first "%.Nf" (or "%f", six decimals) replaced by `value` in the "C" locale's
/// notation; empty for a value that is not finite.
std::string ExpandNumber(const std::string& format, double value);
/// The locale's short date when the year field (years since 1900) is above 0, else the time of
/// day with seconds; empty for a date or time that does not exist.
std::string FormatDateTime(const std::tm& value);
/// The text of one item for the cell's current image; empty when the cell has no value for it.
/// `patient` is masked in the texts of DICOM attributes (not in the cell's computed values).
std::string FormatTextItem(const Cell& cell, const ImageTextLayout::TextItem& item,
                           const QevDatapackage::PatientPrivacy::PatientMask& patient = {});

} // namespace ImageTextFormat
