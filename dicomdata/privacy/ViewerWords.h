#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace QevDatapackage
{

/// The viewer's own words, which Hide Patient Data never masks (PatientPrivacy::PatientMask)
/// unless a word is the patient's name or ID itself: the words of its command names, colour tables
/// and window presets, the labels of its corner texts, the titles of its 3D views and the words of
/// its status line. The viewer writes them beside patient values ("Reading <description>", a 3D
/// cell's "MIP") and a scanner writes some of them into descriptions ("MinIP"), where a patient
/// Min would otherwise mask "MinIP" as "***IP".
namespace ViewerWords
{

/// Every word, as the viewer writes it.
const std::vector<std::string>& All();

/// Whether `key` is the folded key (VornDicomCommon::FoldedKey) of one of them.
bool IsViewerWord(const std::u32string& key);

/// Whether `word` labels an image's side: one to three of the orientation letters L, R, A, P, H
/// and F in capitals, at most one of each opposite pair ("L", "RA", "LPH"; not "AP").
bool IsOrientationLabel(std::u32string_view word);

} // namespace ViewerWords

} // namespace QevDatapackage
