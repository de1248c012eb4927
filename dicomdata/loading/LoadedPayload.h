#pragma once

#include "platform/MessagePayload.h"

#include <memory>
#include <string>
#include <vector>

namespace QevDatapackage {
class QevDicomPreINFO;
}

/// Record of WM_LOADED_IMAGES. Allocated by the loading notifier on a worker thread; owned by
/// the posted message until the receiving handler takes it over (TakePayload) and frees it.
struct LoadedPayload : MessagePayload
{
    std::string seriesUID; ///< the series of the loading command that ended
    std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>> preInfos; ///< headers not loaded
    std::vector<std::string> files; ///< files not loaded; both lists empty when it ran to the end
};
