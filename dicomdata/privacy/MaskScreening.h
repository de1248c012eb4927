#pragma once

#include <string>

#include "dicomdata/privacy/MaskPieces.h"
#include "foundation/UnicodeText.h"

namespace QevDatapackage
{
namespace PatientPrivacy
{

/// Whether a text may hold a piece of `mask` in one of the spellings the mask compares it in
/// (its key, each romanisation of its Cyrillic and Greek words, all of these read coarsely): false
/// only when the mask would find none. Most texts hold none; this reads each character once and
/// makes no spelling of the whole text, so such a text costs little more than its key.
/// An ASCII text, read in place.
bool MayHoldPiece(const MaskPieces& mask, const std::string& asciiText);
/// Any text, folded. Each of its Cyrillic or Greek words is read in all its spellings at once.
bool MayHoldPiece(const MaskPieces& mask, const std::string& text, const VornDicomCommon::FoldedText& folded);

} // namespace PatientPrivacy
} // namespace QevDatapackage
