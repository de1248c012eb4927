#pragma once

#include "platform/MessagePayload.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QevDatapackage {
class QevDicomImage;
class QevDicomPreINFO;
}

/// Record of WM_PRELOADING_FILES. Allocated by the loading notifier on a worker thread; owned by
/// the posted message until the receiving handler takes it over (TakePayload) and frees it.
struct PreLoadingPayload : MessagePayload
{
    /// Set only when the headers belong to a series other than the pre-loading command's own.
    std::shared_ptr<QevDatapackage::QevDicomImage> image;
    std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>> preInfos; ///< all of one series
    std::uint64_t count = 0; ///< inputs consumed since the previous report
};
