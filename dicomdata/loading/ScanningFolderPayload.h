#pragma once

#include "platform/MessagePayload.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QevDatapackage
{
class QevDicomImage;
}

/// Record of WM_SCANNING_FOLDER. Allocated by the loading notifier on a worker thread; owned by
/// the posted message until the receiving handler takes it over (TakePayload) and frees it.
struct ScanningFolderPayload : MessagePayload
{
    std::shared_ptr<QevDatapackage::QevDicomImage> image; ///< first loadable image; never empty
    std::vector<std::string> files;                       ///< the folder's paths after it, not yet read
    /// How far its scan has come: the lists before this one's searched, of `lists` in all (0 while
    /// the scan's walk may find more, or when the report is no scan's).
    std::uint64_t searched = 0;
    std::uint64_t lists = 0;
};
