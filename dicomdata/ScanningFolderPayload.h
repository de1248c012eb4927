#pragma once

#include <memory>
#include <string>
#include <vector>

namespace QevDatapackage {
class QevDicomImage;
}

/// Record of WM_SCANNING_FOLDER. Allocated by the loading notifier on a worker thread; owned by
/// the posted message until the receiving handler deletes it.
struct ScanningFolderPayload
{
    std::shared_ptr<QevDatapackage::QevDicomImage> image; ///< first loadable image; never empty
    std::vector<std::string> files;                       ///< the folder's paths after it, not yet read
};
