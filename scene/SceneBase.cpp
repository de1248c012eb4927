#include "dcmtk/config/osconfig.h"

#include "scene/SceneBase.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <thread>

#include "foundation/ActiveObjectFIFO.h"
#include "foundation/EmptySyncCommand.h"
#include "scene/RenderCommand.h"
#include "scene/SceneLogger.h"

namespace VornDicomScene
{

namespace
{

// The one render thread of the process, made by the first Initialize_i and kept until exit.
struct RenderThreadState
{
    VornDicomCommon::Mutex mutex;
    std::shared_ptr<VornDicomCommon::ActiveObjectFIFO> thread;
    bool started = false;
};

RenderThreadState& RenderThread()
{
    static RenderThreadState state;
    return state;
}

// Room for the reason of a frame given up, made with the scene: the longer part of an exception's
// text is cut.
constexpr std::size_t kProblemRoom = 256;

// `problem` made of `reason` and `detail` (when not null), as much as its room takes: it needs no
// memory, which a frame given up for want of it may not have.
void WriteWithin(std::string& problem, const char* reason, const char* detail = nullptr)
{
    problem.clear();
    for (const char* part : {reason, detail ? ": " : nullptr, detail})
        if (part)
            problem.append(part, std::min(std::strlen(part), problem.capacity() - problem.size()));
}

} // namespace

SceneBase::SceneBase()
{
    m_renderProblem.reserve(kProblemRoom);
    m_problemRoom.reserve(kProblemRoom);
}

SceneBase::~SceneBase() = default;

void SceneBase::Reset()
{
    VornDicomCommon::Lock lock(m_sceneMutex);
    Reset_i();
}

bool SceneBase::Initialize()
{
    VornDicomCommon::Lock lock(m_sceneMutex);
    return Initialize_i();
}

bool SceneBase::Initialize_i()
{
    {
        RenderThreadState& state = RenderThread();
        VornDicomCommon::Lock lock(state.mutex);
        if (!state.started)
        {
            state.thread = VornDicomCommon::MakeActiveObjectFIFO();
            if (state.thread)
            {
                state.thread->Start("render");
                state.started = true;
            }
            // When it could not be made, the next initialisation tries again.
        }
    }
    Reset_i();
    return true;
}

void SceneBase::Reset_i()
{
    m_renderPending = false;
    m_interactive = false;
    m_width = 0;
    m_height = 0;
    m_zoomFactor = 1.0;
}

bool SceneBase::Render(const bool& wait)
{
    if (GetObservers().empty() || m_stop.IsRequested())
        return true;
    const std::shared_ptr<VornDicomCommon::ActiveObjectFIFO> thread = GetRenderThread();
    if (!thread)
        return false;

    std::shared_ptr<VornDicomCommon::CommandBase> command = std::make_shared<RenderCommand>(shared_from_this());
    bool post = false;
    {
        VornDicomCommon::Lock lock(m_sceneMutex);
        // A queued command that has not started yet will draw the latest state anyway.
        post = !m_renderPending;
        m_renderPending = true;
    }
    if (post)
    {
        // Posted without the scene mutex: a full queue waits for the render thread, which may
        // need that mutex to make room.
        try
        {
            thread->Post(command);
        }
        catch (...)
        {
            VornDicomCommon::Lock lock(m_sceneMutex);
            m_renderPending = false;
            throw;
        }
    }
    command.reset();
    if (wait)
        WaitForRenderThread();
    return true;
}

void SceneBase::Resize(const int& width, const int& height)
{
    if (width < 1 || height < 1)
        return;
    VornDicomCommon::Lock lock(m_sceneMutex);
    m_width = width;
    m_height = height;
    // Done on the UI thread, while a window is dragged larger and smaller: the buffers keep their
    // memory where it is large enough and nothing is written into them here, so no page is touched
    // that no paint draws. The render thread clears the back buffer before its next frame.
    m_backBuffer.Reshape(width, height);
    m_backReshaped = true;
    {
        VornDicomCommon::Lock frameLock(m_frameBufferMutex);
        m_frontBuffer.Reshape(width, height);
        m_frontDrawn = false;
    }
    FitToView();
}

void SceneBase::GetSize(int& width, int& height) const
{
    width = m_width;
    height = m_height;
}

bool SceneBase::GetFrameBuffer(const int& width, const int& height, unsigned char* destination)
{
    if (!destination)
        return false;
    return ReadFrame(width, height, [&](const unsigned char* frame) {
        const std::size_t bytes =
            static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * FrameBuffer::kBytesPerPixel;
        if (frame)
            std::memcpy(destination, frame, bytes);
        else
            std::memset(destination, 0, bytes);
    });
}

bool SceneBase::ReadFrame(int width, int height, const std::function<void(const unsigned char* frame)>& read) const
{
    if (width < 1 || height < 1 || width != m_width || height != m_height)
        return false;
    VornDicomCommon::Lock lock(m_frameBufferMutex);
    // The front buffer is replaced together with the size, under the scene mutex; check it anyway.
    if (m_frontBuffer.GetWidth() != width || m_frontBuffer.GetHeight() != height)
        return false;
    read(m_frontDrawn ? m_frontBuffer.GetData() : nullptr);
    return true;
}

void SceneBase::SetZoomFactor(double zoomFactor)
{
    VornDicomCommon::Lock lock(m_sceneMutex);
    m_zoomFactor = zoomFactor;
}

int SceneBase::ComputeLevelOfDetail()
{
    return 2;
}

void SceneBase::FitToView()
{
}

bool SceneBase::DoRender()
{
    bool result = true;
    {
        VornDicomCommon::Lock lock(m_sceneMutex);
        if (!m_renderPending)
            return true;
        m_renderPending = false;
        if (m_stop.IsRequested())
            return false;
        // Nothing may escape a command: the window would wait for a frame that never comes. What
        // went wrong is written into room made before, so that a frame given up for want of
        // memory still reaches the observers.
        std::string& problem = m_problemRoom;
        problem.clear();
        try
        {
            // Here rather than at the resize: a frame that leaves pixels undrawn shows them black.
            if (m_backReshaped)
                m_backBuffer.Clear();
            m_backReshaped = false;
            result = Render_i();
        }
        catch (const std::bad_alloc&)
        {
            WriteWithin(problem, "The picture could not be drawn: the memory it needs could not be had");
        }
        catch (const std::exception& e)
        {
            WriteWithin(problem, "The picture could not be drawn", e.what());
        }
        catch (...)
        {
            WriteWithin(problem, "The picture could not be drawn");
        }
        // A frame that stopped half-way is never shown.
        if (m_stop.IsRequested())
            return false;
        VornDicomCommon::Lock frameLock(m_frameBufferMutex);
        const std::size_t bytes = m_backBuffer.GetByteCount();
        if (problem.empty() && m_width != 0 && m_height != 0 && bytes != 0 && m_frontBuffer.GetByteCount() == bytes)
        {
            std::memcpy(m_frontBuffer.GetData(), m_backBuffer.GetData(), bytes);
            m_frontDrawn = true;
        }
        // One line while the same cause repeats frame after frame; lost when it cannot be had.
        if (!problem.empty() && problem != m_renderProblem)
        {
            try
            {
                OFLOG_WARN(SceneLogger(), "DoRender: " << problem);
            }
            catch (const std::exception&)
            {
            }
        }
        m_renderProblem.swap(problem);
        result = result && m_renderProblem.empty();
    }
    // Observers may call back into the scene, so no scene lock is held here; DetachAll waits
    // on m_notifyMutex until this loop is over.
    VornDicomCommon::Lock notifyLock(m_notifyMutex);
    Notify(SceneFrameReady);
    return result;
}

std::string SceneBase::GetRenderProblem() const
{
    VornDicomCommon::Lock frameLock(m_frameBufferMutex);
    return m_renderProblem;
}

void SceneBase::RequestStop()
{
    m_stop.Request();
}

void SceneBase::DetachAll()
{
    VornDicomCommon::Lock notifyLock(m_notifyMutex);
    IModel::DetachAll();
}

double SceneBase::GetZoomFactor() const
{
    return m_zoomFactor;
}

bool SceneBase::IsInteractive() const
{
    VornDicomCommon::Lock lock(m_sceneMutex);
    return m_interactive;
}

void SceneBase::SetInteractive(bool interactive)
{
    VornDicomCommon::Lock lock(m_sceneMutex);
    m_interactive = interactive;
}

int SceneBase::GetLevelOfDetail() const
{
    VornDicomCommon::Lock lock(m_sceneMutex);
    return m_levelOfDetail;
}

void SceneBase::SetLevelOfDetail(int levelOfDetail)
{
    VornDicomCommon::Lock lock(m_sceneMutex);
    m_levelOfDetail = levelOfDetail;
}

std::shared_ptr<VornDicomCommon::ActiveObjectFIFO> SceneBase::GetRenderThread()
{
    RenderThreadState& state = RenderThread();
    VornDicomCommon::Lock lock(state.mutex);
    return state.thread;
}

void SceneBase::WaitForRenderThread()
{
    WaitForRenderThread(std::chrono::steady_clock::time_point::max());
}

bool SceneBase::WaitForRenderThread(std::chrono::steady_clock::time_point deadline)
{
    const std::shared_ptr<VornDicomCommon::ActiveObjectFIFO> thread = GetRenderThread();
    if (!thread)
        return true;
    // An observer asking for a waiting frame runs on the render thread itself, which would wait
    // for its own barrier forever.
    if (std::this_thread::get_id() == thread->GetThreadId())
        return true;
    const std::shared_ptr<VornDicomCommon::EmptySyncCommand> barrier =
        std::make_shared<VornDicomCommon::EmptySyncCommand>();
    thread->Post(barrier);
    // The barrier's longest wait stands for no deadline.
    using std::chrono::milliseconds;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    return barrier->Wait(static_cast<std::int32_t>(
        std::clamp<milliseconds::rep>(left.count(), 0, std::numeric_limits<std::int32_t>::max())));
}

} // namespace VornDicomScene
