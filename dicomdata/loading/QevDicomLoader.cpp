#include "dcmtk/config/osconfig.h"

#include "dicomdata/loading/QevDicomLoader.h"

#include <chrono>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "dcmtk/dcmdata/dcrleerg.h"
#include "dcmtk/dcmjpeg/djdecode.h"
#include "dcmtk/dcmjpeg/djencode.h"
#include "dcmtk/dcmjpls/djdecode.h"
#include "dcmtk/dcmjpls/djencode.h"

#include "dicomdata/loading/DataDictionary.h"
#include "dicomdata/loading/dicom_loading_command.h"
#include "dicomdata/memory/PixelBudget.h"
#include "dicomdata/pixels/Jpeg2000CodecRegistration.h"
#include "dicomdata/pixels/RleCodec.h"
#include "foundation/ActiveObjectFIFO.h"
#include "foundation/EmptySyncCommand.h"
#include "foundation/SteadyClock.h"

namespace QevDatapackage {

namespace {

// The codec list is process-wide: registered by the first loader, deregistered at process exit.
// A loader that goes away earlier (a test loader, a released singleton) leaves it in place, so
// that no other loader or reader loses its decoders.
class CodecRegistration
{
public:
    CodecRegistration()
    {
        DJDecoderRegistration::registerCodecs();
        DJEncoderRegistration::registerCodecs();
        // The viewer decodes RLE itself, as the standard says; the toolkit only encodes it.
        RegisterRleDecoder();
        DcmRLEEncoderRegistration::registerCodecs();
        DJLSDecoderRegistration::registerCodecs();
        DJLSEncoderRegistration::registerCodecs();
        RegisterJpeg2000Codecs();
    }
    ~CodecRegistration()
    {
        DJDecoderRegistration::cleanup();
        DJEncoderRegistration::cleanup();
        CleanupRleDecoder();
        DcmRLEEncoderRegistration::cleanup();
        DJLSDecoderRegistration::cleanup();
        DJLSEncoderRegistration::cleanup();
        CleanupJpeg2000Codecs();
    }
};

void RegisterCodecsOnce()
{
    // Made on first use, so it is destroyed before the toolkit's own statics.
    static CodecRegistration registration;
}


struct Singleton
{
    std::mutex mutex;
    std::shared_ptr<QevDicomLoader> loader;
};

Singleton& GetSingleton()
{
    static Singleton singleton;
    return singleton;
}

struct Orphans
{
    std::mutex mutex;
    std::vector<std::shared_ptr<VornDicomCommon::ActiveObjectFIFO>> workers;
};

Orphans& GetOrphans()
{
    // Never destroyed: an orphaned worker may still be leaving its loop at process exit.
    static Orphans* orphans = new Orphans();
    return *orphans;
}

std::int64_t SteadyMilliseconds()
{
    return VornDicomCommon::SteadyNs() / 1000000;
}

std::shared_ptr<VornDicomCommon::ActiveObjectFIFO> MakeWorker(const char* name)
{
    std::shared_ptr<VornDicomCommon::ActiveObjectFIFO> worker = VornDicomCommon::MakeActiveObjectFIFO();
    if (worker)
        worker->Start(name);
    return worker;
}

// Slice of the wait behind the loading thread; a stop is noticed within it even if the
// barrier's release were missed.
constexpr std::int32_t kBarrierSliceMs = 50;

} // namespace

void PrepareHeapsForReading()
{
#if defined(__GLIBC__)
    static const bool prepared = mallopt(M_TOP_PAD, 16 * 1024 * 1024) != 0;
    static_cast<void>(prepared);
#endif
}

QevDicomLoader::QevDicomLoader(MonotonicClock clock)
    : m_clock(clock ? std::move(clock) : MonotonicClock(&SteadyMilliseconds))
{
    RegisterCodecsOnce();
    PrepareHeapsForReading();
    // Before its threads read a tag. The application's start-up has made it already (and ends
    // when it cannot); this covers loaders made without one.
    DataDictionaryFailure ignored;
    LoadDataDictionary(ignored);
    m_spLoadingThread = MakeWorker("loading");
    m_spScanThread = MakeWorker("scan");
    if (m_spLoadingThread)
        m_loadingThreadId = m_spLoadingThread->GetThreadId();
    if (m_spScanThread)
        m_scanThreadId = m_spScanThread->GetThreadId();
}

std::shared_ptr<QevDicomLoader> QevDicomLoader::Make(MonotonicClock clock)
{
    std::shared_ptr<QevDicomLoader> loader(new QevDicomLoader(std::move(clock)));
    loader->m_wpSelf = loader; // before any command can be posted
    return loader;
}

std::shared_ptr<QevDicomLoader> QevDicomLoader::GetInstance()
{
    Singleton& singleton = GetSingleton();
    std::lock_guard<std::mutex> guard(singleton.mutex);
    if (!singleton.loader)
        singleton.loader = Make(MonotonicClock());
    return singleton.loader;
}

void QevDicomLoader::ReleaseInstance()
{
    std::shared_ptr<QevDicomLoader> released;
    {
        Singleton& singleton = GetSingleton();
        std::lock_guard<std::mutex> guard(singleton.mutex);
        released.swap(singleton.loader);
    }
    // Destroyed here, outside the singleton's mutex, when nobody else holds it.
}

void QevDicomLoader::StopInstance()
{
    std::shared_ptr<QevDicomLoader> stopped;
    {
        Singleton& singleton = GetSingleton();
        std::lock_guard<std::mutex> guard(singleton.mutex);
        stopped.swap(singleton.loader);
    }
    if (stopped)
        stopped->Stop();
}

std::shared_ptr<QevDicomLoader> QevDicomLoader::CreateInstance(MonotonicClock clock)
{
    return Make(std::move(clock));
}

QevDicomLoader::~QevDicomLoader()
{
    // Normally stopped already; otherwise running commands must see the flag before the joins.
    Stop();
    // When the last reference went away inside one of its own commands, that worker was let go
    // instead of joined, and its loop is still on this stack: it is kept until the process ends.
    const std::thread::id current = std::this_thread::get_id();
    if (current == m_loadingThreadId || current == m_scanThreadId) {
        Orphans& orphans = GetOrphans();
        std::lock_guard<std::mutex> guard(orphans.mutex);
        orphans.workers.push_back(current == m_loadingThreadId ? std::move(m_spLoadingThread)
                                                               : std::move(m_spScanThread));
    }
    m_spScanThread.reset();
    m_spLoadingThread.reset();
}

bool QevDicomLoader::AysncReadFolderOrFiles(const std::vector<std::string>& folderOrFiles,
                                            std::shared_ptr<ILoadingNotifier> notifier)
{
    if (!m_spScanThread || folderOrFiles.empty())
        return false;
    auto command = std::make_shared<ScanningFilesCommand>(folderOrFiles, notifier);
    command->SetLoader(m_wpSelf.lock());
    try {
        m_spScanThread->Post(command);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void QevDicomLoader::PostLoadingCommand(const std::shared_ptr<VornDicomCommon::CommandBase>& command)
{
    if (!m_spLoadingThread || !command)
        return;
    if (auto own = std::dynamic_pointer_cast<LoaderCommandBase>(command)) {
        if (!own->IsBound())
            own->SetLoader(m_wpSelf.lock());
    }
    try {
        m_spLoadingThread->Post(command);
    } catch (const std::exception&) {
        // A worker that no longer takes commands drops it.
    }
}

void QevDicomLoader::SetInterrupt(bool interrupt)
{
    VornDicomCommon::Lock lock(m_mutex);
    m_bInterrupt = interrupt;
}

void QevDicomLoader::Stop()
{
    Stop(std::chrono::steady_clock::time_point::max());
}

bool QevDicomLoader::Stop(std::chrono::steady_clock::time_point deadline)
{
    RequestStop();
    // A worker stopped from its own thread is let go rather than joined.
    std::lock_guard<std::mutex> guard(m_joinMutex);
    bool ended = true;
    for (auto* worker : {&m_spLoadingThread, &m_spScanThread})
    {
        if (*worker && !(*worker)->JoinUntil(deadline))
            ended = false;
    }
    return ended;
}

void QevDicomLoader::RequestStop()
{
    {
        VornDicomCommon::Lock lock(m_mutex);
        m_bStopped = true;
        m_bPaused = false;
        m_bInterrupt = false;
        if (m_bQueuesCleared)
            return;
        m_bQueuesCleared = true;
    }
    m_condition.NotifyAll();
    // Files waiting for others to be read give up now rather than after them.
    PixelBudget::Instance().WakeReaders();
    // Clearing the loading queue also releases a scan that waits on a barrier in it.
    for (auto* worker : {&m_spLoadingThread, &m_spScanThread}) {
        if (!*worker)
            continue;
        try {
            (*worker)->Stop();
        } catch (const std::exception&) {
        }
    }
}

LoaderState QevDicomLoader::GetState()
{
    VornDicomCommon::Lock lock(m_mutex);
    if (m_bStopped)
        return LoaderStopped;
    return m_bInterrupt ? LoaderInterrupted : LoaderRunning;
}

bool QevDicomLoader::WaitWhilePaused()
{
    VornDicomCommon::Lock lock(m_mutex);
    while (m_bPaused && !m_bStopped)
        m_condition.Wait(lock);
    return !m_bStopped;
}

bool QevDicomLoader::SyncWithLoading()
{
    std::shared_ptr<VornDicomCommon::ActiveObjectFIFO> loadingThread;
    {
        VornDicomCommon::Lock lock(m_mutex);
        if (m_bStopped)
            return false;
        if (!m_bInterrupt)
            return true;
        loadingThread = m_spLoadingThread;
    }
    if (!loadingThread)
        return true;
    auto barrier = std::make_shared<VornDicomCommon::EmptySyncCommand>();
    try {
        loadingThread->Post(barrier);
    } catch (const std::exception&) {
        return !IsStopped();
    }
    // A barrier dropped by Stop ends the wait early with false; the slices only guard against a
    // release that never comes.
    for (;;) {
        const auto start = std::chrono::steady_clock::now();
        if (barrier->Wait(kBarrierSliceMs))
            return true;
        if (IsStopped())
            return false;
        if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kBarrierSliceMs))
            return true; // dropped by a worker that ended: nothing left to wait for
    }
}

std::int64_t QevDicomLoader::GetTickCount() const
{
    return m_clock();
}

} // namespace QevDatapackage
