#pragma once

#include "dicomdata/records/ElementIndex.h"
#include "foundation/Vector3D.h"

#include <functional>
#include <memory>
#include <vector>

class DcmItem;

namespace QevDatapackage
{

/// Spacing, stored window, rescale, position and orientation of one frame, each taken from the
/// top level of the dataset, else from the frame's functional groups (shared groups before
/// per-frame ones), and parsed; a false flag leaves the image's default.
struct FrameValues
{
    /// Two values, not both below 1e-7.
    bool hasPixelSpacing = false;
    double rowSpacing = 1.0;
    double columnSpacing = 1.0;
    /// Width and centre from one source with as many values each, the first ones finite.
    bool hasWindow = false;
    double windowWidth = 0.0;
    double windowCenter = 0.0;
    bool hasSlope = false;
    double slope = 1.0;
    bool hasIntercept = false;
    double intercept = 0.0;
    bool hasPosition = false;
    VornDicomArithmetic::Vector3D position;
    bool hasOrientation = false;
    VornDicomArithmetic::Vector3D rowDirection;
    VornDicomArithmetic::Vector3D columnDirection;
};

/// What the frames of one object share, read once from its dataset, so that the frames' records
/// are made without touching the dataset again and find its elements without searching it: the
/// values of every frame (one entry per frame that has per-frame functional groups, one more for
/// the others), and the elements of the top level and of the functional groups.
class FrameValueTable
{
public:
    const FrameValues& Of(int frameIndex) const;
    /// The per-frame functional groups item of frame `frameIndex`; null when it has none.
    DcmItem* PerFrameGroups(int frameIndex) const;

    FrameValues common;
    std::vector<FrameValues> perFrame;
    ElementIndex topLevel;
    ElementIndex sharedGroups;
    /// One per entry of `perFrame`.
    std::vector<DcmItem*> perFrameGroups;
};

/// Asked between frames while a table is read; true ends the reading.
using StopRequest = std::function<bool()>;

/// The table of the dataset's frames (at most Number of Frames of them). Null when `stopRequested`
/// said stop.
std::shared_ptr<const FrameValueTable> ReadFrameValueTable(DcmItem& dataset, const StopRequest& stopRequested = {});

} // namespace QevDatapackage
