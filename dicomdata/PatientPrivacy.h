#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace QevDatapackage
{

/// "Hide Patient Data": the one rule of which values identify the patient, and whether they are
/// hidden now. Identifying are every element of group 0010 (the patient's name, IDs, birth date,
/// sex, age, size, weight, address, comments...) and the accession number; study dates and times
/// and the staff's names are not. Every place that shows DICOM values asks here. UI thread only.
namespace PatientPrivacy
{

/// What a hidden value shows.
constexpr const char* kHiddenText = "***";

bool IsIdentifying(std::uint16_t group, std::uint16_t element);

/// Where the switch is read (the application installs its own); without a source nothing is hidden.
void SetHiddenSource(std::function<bool()> source);
bool IsHidden();
/// IsHidden() and IsIdentifying().
bool IsValueHidden(std::uint16_t group, std::uint16_t element);

/// For a text that is no DICOM value but may carry one (a file path as window title): `text` with
/// every occurrence, in any case, of each value, of each of its values ("\"), and of each part of
/// a person name ("^", "=") replaced by kHiddenText. Pieces under 3 characters (a sex, a
/// two-digit weight) are left: they name nobody and would cut up any text.
std::string MaskValues(const std::string& text, const std::vector<std::string>& values);

} // namespace PatientPrivacy

} // namespace QevDatapackage
