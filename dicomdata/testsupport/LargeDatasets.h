#pragma once

#include <string>

class DcmItem;

namespace KastorinTest
{

/// Adds `count` private elements, creators included, in tag order: odd groups from 0x0009 up, each
/// with its creator (gggg,0010) and then elements (gggg,1000) to (gggg,FFFF), US numbers. One
/// creator a group: the toolkit's parse looks each element's creator up among all it has met.
void AddPrivateElements(DcmItem& item, int count);

/// Gives `dataset` Number of Frames `frames` and a Per-frame Functional Groups Sequence of as many
/// items: frame k lies at (0, 0, k) mm (Plane Position), with its own Slice Thickness (1 + k / 1000
/// mm, Pixel Measures), window centre k and width 1000 + k (Frame VOI LUT) and In-Stack Position
/// Number k + 1 (Frame Content). The pixels are left as they are.
void AddPerFrameGroups(DcmItem& dataset, int frames);

/// Writes, deflated, a 256 x 256 CT slice with `count` private elements (AddPrivateElements) as
/// `path`.
bool WritePrivateElementsFile(const std::string& path, int count);

/// Writes, deflated, an enhanced CT of `frames` frames of 16 x 16 pixels whose values live in its
/// per-frame functional groups (AddPerFrameGroups) as `path`.
bool WritePerFrameGroupsFile(const std::string& path, int frames);

} // namespace KastorinTest
