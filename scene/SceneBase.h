#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "foundation/IModel.h"
#include "foundation/StopRequest.h"
#include "foundation/common_mutex.h"
#include "scene/FrameBuffer.h"
#include "scene/SceneEvent.h"

namespace VornDicomCommon
{
class ActiveObjectFIFO;
}

namespace VornDicomScene
{

/// The picture of one cell: two frame buffers of the cell's size (the back buffer that a render
/// writes, the front buffer that the window shows) and the content that a subclass draws into them
/// on the one render thread of the process. Observers hear SceneFrameReady after every frame, on
/// the render thread.
///
/// Threads: everything but DoRender and Render_i runs on the UI thread. The scene mutex guards the
/// scene's state and is held for a whole render; the frame-buffer mutex guards the front buffer.
/// Lock order: scene mutex, then frame-buffer mutex. Observers are called with neither held.
///
/// A scene must be owned by a std::shared_ptr before it renders; the creator calls Initialize
/// right after construction.
class SceneBase : public VornDicomCommon::IModel, public std::enable_shared_from_this<SceneBase>
{
public:
    SceneBase();
    ~SceneBase() override;
    SceneBase(const SceneBase&) = delete;
    SceneBase& operator=(const SceneBase&) = delete;

    /// Under the scene mutex: the defaults of Reset_i (size 0 x 0, zoom 1, nothing pending).
    void Reset() override;
    /// Starts the process-wide render thread on first use, then resets; true.
    virtual bool Initialize();
    /// Asks the render thread for a frame. Without observers: true, nothing happens. Without a
    /// render thread: false. Requests coalesce: while one is pending no second command is queued,
    /// and the command is posted after the scene mutex is released (never call Render while
    /// holding the scene mutex). With wait, returns after the render thread has run everything
    /// posted before, this frame included. Throws std::bad_weak_ptr when not owned by a shared_ptr.
    virtual bool Render(const bool& wait);
    /// Sizes of at least 1: stores them, shapes both buffers to them and fits the view. It writes
    /// no pixel (the caller is the UI thread): until the next frame, the frame shown is black and
    /// the render thread clears the back buffer before it draws. Smaller sizes change nothing.
    virtual void Resize(const int& width, const int& height);
    virtual void GetSize(int& width, int& height) const;
    /// A 768-byte colour table (256 entries blue, green, red), copied; null removes it.
    virtual bool SetColorTable(const unsigned char* table) = 0;
    /// The scene's own table or null; valid until the next SetColorTable or reset.
    virtual const unsigned char* GetColorTable() const = 0;
    /// Width and centre in rescaled (modality) units.
    virtual bool SetWindow(const double& width, const double& center) = 0;
    virtual bool GetWindow(double& width, double& center) const = 0;
    /// Copies the front buffer (width x height x 4 bytes) when the size is the scene's size and
    /// the destination is not null; waits only for a copy in progress, never for a render.
    virtual bool GetFrameBuffer(const int& width, const int& height, unsigned char* destination);
    /// Calls `read` with the front buffer (width x height x 4 bytes, rows without gaps), or with
    /// null while no frame has been drawn at this size (a black frame), holding it so that the
    /// render thread does not replace it meanwhile; false, calling nothing, when the size is not
    /// the scene's. For a paint that draws straight from it: `read` must be short.
    bool ReadFrame(int width, int height, const std::function<void(const unsigned char* frame)>& read) const;
    virtual void SetZoomFactor(double zoomFactor);
    /// 2 in the base; the volume-rendering scene computes it.
    virtual int ComputeLevelOfDetail();

    /// Runs on the render thread (from RenderCommand): when a frame is pending, draws it, publishes
    /// the back buffer to the front buffer and notifies. Nothing pending: true, nobody notified.
    /// A frame whose drawing throws (memory that cannot be had, say) is given up: it is not
    /// published, the render problem says why, one line is logged, and the observers hear of it
    /// as of a frame, so the cell shows the reason; the thread goes on with the next command.
    bool DoRender();
    /// Why the last frame could not be drawn; empty after a frame that was. Any thread.
    std::string GetRenderProblem() const;

    /// For a scene whose window is closing: the frame being drawn stops at the kernels' next check
    /// (between tiles, bands or slices of the volume maxima), nothing of it is shown or notified,
    /// and no later render runs. Safe from any thread; final.
    void RequestStop();
    bool IsStopRequested() const { return m_stop.IsRequested(); }

    /// Detaches every observer and returns only after a notification running on the render thread
    /// has finished, so no detached observer is called afterwards. Never call it while holding the
    /// scene mutex (an observer may call back into the scene).
    void DetachAll();

    double GetZoomFactor() const;
    bool IsInteractive() const;
    void SetInteractive(bool interactive);
    int GetLevelOfDetail() const;
    void SetLevelOfDetail(int levelOfDetail);
    /// The scene mutex (re-entrant), for callers that change several values as one step.
    VornDicomCommon::Mutex& GetSceneMutex() const { return m_sceneMutex; }

    /// The process-wide render thread; empty before the first Initialize.
    static std::shared_ptr<VornDicomCommon::ActiveObjectFIFO> GetRenderThread();
    /// Posts a barrier to the render thread and waits for it; returns at once without a thread and
    /// on the render thread itself (an observer cannot wait for the thread that notifies it).
    static void WaitForRenderThread();
    /// The same, waiting no longer than `deadline`: false when the render thread did not get
    /// there (still busy at the deadline, or stopped).
    static bool WaitForRenderThread(std::chrono::steady_clock::time_point deadline);

protected:
    /// Draws into the back buffer; render thread, scene mutex held. Long loops ask the stop
    /// request (GetStopRequest) as they go.
    virtual bool Render_i() = 0;
    const VornDicomCommon::StopRequest* GetStopRequest() const { return &m_stop; }
    virtual bool Initialize_i();
    /// Size 0 x 0, zoom 1, render pending and interactive cleared; buffers and level of detail
    /// stay. Overrides call the base and restore their own defaults.
    virtual void Reset_i();
    /// Called by Resize with the scene mutex held; must not render. Does nothing in the base.
    virtual void FitToView();

    // Guarded by the scene mutex.
    double m_zoomFactor = 1.0;
    int m_width = 0;
    int m_height = 0;
    FrameBuffer m_backBuffer;
    bool m_backReshaped = false; // its pixels are left from before the last resize
    bool m_renderPending = false;
    bool m_interactive = false;
    int m_levelOfDetail = 2;

private:
    mutable VornDicomCommon::Mutex m_sceneMutex;
    mutable VornDicomCommon::Mutex m_frameBufferMutex;
    // Held while observers are called, so that DetachAll can wait for them.
    VornDicomCommon::Mutex m_notifyMutex;
    FrameBuffer m_frontBuffer;   // guarded by the frame-buffer mutex
    bool m_frontDrawn = false;   // it holds a frame of its size; guarded by the frame-buffer mutex
    std::string m_renderProblem; // guarded by the frame-buffer mutex
    std::string m_problemRoom;   // render thread: where the next frame's problem is written
    VornDicomCommon::StopRequest m_stop;
};

} // namespace VornDicomScene
