#pragma once

#include <memory>
#include <string>
#include <vector>

namespace QevDatapackage
{
class ILoadingNotifier;
class QevDicomPreINFO;
}

/// The part of the loader the main window steers: it starts loading commands (images from
/// headers and files) and pre-loading commands (headers of files) on the loading thread, and sets
/// or clears the interrupt flag. The window uses the process-wide loader (Process); tests put a
/// recorder in its place. UI thread.
class ILoaderControl
{
public:
    using Headers = std::vector<std::shared_ptr<QevDatapackage::QevDicomPreINFO>>;

    virtual ~ILoaderControl() = default;

    /// Posts a LoadingDicomCommand. False, nothing posted, when no command can run any more (the
    /// loader has stopped).
    virtual bool PostLoading(const std::string& seriesUID, const Headers& headers, const std::vector<std::string>& files,
                             const std::shared_ptr<QevDatapackage::ILoadingNotifier>& notifier) = 0;
    /// Posts a PreLoadingCommand; false as PostLoading.
    virtual bool PostPreLoading(const std::string& seriesUID, const std::vector<std::string>& files,
                                const std::shared_ptr<QevDatapackage::ILoadingNotifier>& notifier) = 0;
    virtual void SetInterrupt(bool interrupt) = 0;

    /// The process-wide loader (QevDicomLoader::GetInstance).
    static std::shared_ptr<ILoaderControl> Process();
};
