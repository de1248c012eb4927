/*
 * Passes loading requests on to the process's single QevDicomLoader. Both kinds of request are
 * wrapped in a command object that goes through the same Post, while the interrupt flag is set on
 * the loader directly.
 */
#include "shell/ILoaderControl.h"

#include "dicomdata/loading/QevDicomLoader.h"
#include "dicomdata/loading/dicom_loading_command.h"

namespace
{
class ProcessLoader : public ILoaderControl
{
public:
    bool PostLoading(const std::string& seriesUID, const Headers& headers, const std::vector<std::string>& files,
                     const std::shared_ptr<QevDatapackage::ILoadingNotifier>& notifier) override
    {
        return Post(std::make_shared<QevDatapackage::LoadingDicomCommand>(seriesUID, headers, files, notifier));
    }
    bool PostPreLoading(const std::string& seriesUID, const std::vector<std::string>& files,
                        const std::shared_ptr<QevDatapackage::ILoadingNotifier>& notifier) override
    {
        return Post(std::make_shared<QevDatapackage::PreLoadingCommand>(seriesUID, files, notifier));
    }
    void SetInterrupt(bool interrupt) override { QevDatapackage::QevDicomLoader::GetInstance()->SetInterrupt(interrupt); }

private:
    static bool Post(const std::shared_ptr<QevDatapackage::LoaderCommandBase>& command)
    {
        const auto loader = QevDatapackage::QevDicomLoader::GetInstance();
        // Asked before posting, so that false tells the caller its command was not handed over.
        if (loader->IsStopped())
            return false;
        loader->PostLoadingCommand(command);
        return true;
    }
};
} // namespace

std::shared_ptr<ILoaderControl> ILoaderControl::Process()
{
    // Made on the first call and shared by all callers; it keeps no state, as each call looks the
    // loader up again.
    static const std::shared_ptr<ILoaderControl> process = std::make_shared<ProcessLoader>();
    return process;
}
