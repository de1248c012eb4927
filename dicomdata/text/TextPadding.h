#pragma once

class DcmItem;

namespace QevDatapackage
{

/// Drops the NULs and blanks that end a text value, in every string element of the item (at every
/// depth) whose value is in memory. Writers pad texts with NUL as they pad UIDs, most often ones
/// that stored them as UN; the toolkit trims only the padding character of the element's VR, so
/// "NAME\0" would be shown, grouped and compared with its NUL.
void TrimTextPadding(DcmItem& item);

} // namespace QevDatapackage
