#pragma once

#include "platform/MessagePayload.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QevDatapackage {
class QevDicomImage;
}

/// Record of WM_LOADING_IMAGES. Allocated by the loading notifier on a worker thread; owned by
/// the posted message until the receiving handler takes it over (TakePayload) and frees it.
struct LoadingPayload : MessagePayload
{
    std::vector<std::shared_ptr<QevDatapackage::QevDicomImage>> images; ///< never empty
    std::uint64_t count = 0; ///< inputs (headers or files) consumed since the previous report
};
