#pragma once

#include "platform/MessagePayload.h"

#include <string>
#include <vector>

/// Record of WM_PRELOADED_FILES. Allocated by the loading notifier on a worker thread; owned by
/// the posted message until the receiving handler takes it over (TakePayload) and frees it.
struct PreLoadedPayload : MessagePayload
{
    std::string seriesUID;          ///< the series of the pre-loading command that ended
    std::vector<std::string> files; ///< its files not pre-read; empty when it ran to the end
};
