#pragma once

#include "platform/MessagePayload.h"

#include <memory>

namespace QevDatapackage
{
class QevDicomSeries;
}

/// Record of WM_SERIES_SELECTED posted by a series tile to its frame: the clicked series, held
/// weakly so that a click on a workspace that was replaced meanwhile opens nothing.
struct SeriesSelectedPayload : MessagePayload
{
    std::weak_ptr<QevDatapackage::QevDicomSeries> series;
};
