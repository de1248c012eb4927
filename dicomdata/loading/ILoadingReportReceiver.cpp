/*
 * Default final posts for receivers that prepare none of their own: each wraps the matching Post
 * call in a closure over `this`, and the two that carry a record keep it with the closure until it
 * runs.
 */
#include "dicomdata/loading/ILoadingReportReceiver.h"

#include "dicomdata/loading/CallingFinalReport.h"
#include "dicomdata/loading/LoadedPayload.h"
#include "dicomdata/loading/PreLoadedPayload.h"

namespace QevDatapackage
{

namespace
{

// Posts its payload, kept until then, through `post`.
template <class Payload, class PostCall>
std::unique_ptr<FinalReport> PostingWhenPosted(std::unique_ptr<Payload> payload, PostCall post)
{
    // A lambda holding the unique pointer itself could not be copied; through the shared holder,
    // copies of the closure share one record. The first run moves it out, so a second would hand
    // null to `post`.
    auto kept = std::make_shared<std::unique_ptr<Payload>>(std::move(payload));
    return std::make_unique<CallingFinalReport>([kept, post] { return post(std::move(*kept)); });
}

} // namespace

std::unique_ptr<FinalReport> ILoadingReportReceiver::PrepareScannedFolder()
{
    return std::make_unique<CallingFinalReport>([this] { return PostScannedFolder(); });
}

std::unique_ptr<FinalReport> ILoadingReportReceiver::PreparePreLoadedFiles(std::unique_ptr<PreLoadedPayload> payload)
{
    return PostingWhenPosted(std::move(payload), [this](std::unique_ptr<PreLoadedPayload> kept) {
        return PostPreLoadedFiles(std::move(kept));
    });
}

std::unique_ptr<FinalReport> ILoadingReportReceiver::PrepareLoadedImages(std::unique_ptr<LoadedPayload> payload)
{
    return PostingWhenPosted(std::move(payload),
                             [this](std::unique_ptr<LoadedPayload> kept) { return PostLoadedImages(std::move(kept)); });
}

} // namespace QevDatapackage
