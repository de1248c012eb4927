// "Open 3D Window": the volume of the active series is built on a thread of its own, and the
// window opens when it is done.
#include "shell/VornDicomViewer.h"

#include <QCoreApplication>
#include <QEvent>

#include "dicomdata/records/QevDicomImage3D.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "scene/SceneBase.h"
#include "scene/VolumeMaxima.h"
#include "shell/MainFrm.h"
#include "shell/ShellLogger.h"
#include "shell/VolumeBuild.h"
#include "shell/WindowKind.h"

#include <exception>
#include <new>
#include <string>

namespace
{
// The end of a volume build, made before the build starts: its thread posts it without memory of
// its own, which a build given up for want of memory may not have.
class VolumeBuiltEvent : public QEvent
{
public:
    explicit VolumeBuiltEvent(std::uint64_t build) : QEvent(Kind()), id(build) {}
    static QEvent::Type Kind()
    {
        static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
        return kind;
    }
    const std::uint64_t id;
};

// Why a build ended by an exception, said on the UI thread, where there is memory to say it.
std::string BuildFailure(const std::exception_ptr& failure)
{
    try
    {
        std::rethrow_exception(failure);
    }
    catch (const std::bad_alloc&)
    {
        return "The memory the volume needs could not be had";
    }
    catch (const std::exception& error)
    {
        return std::string("The volume could not be built: ") + error.what();
    }
    catch (...)
    {
        return "The volume could not be built";
    }
}
} // namespace

void CVornDicomViewerApp::OnOpen3DWindow()
{
    const auto series = m_pMainWnd ? m_pMainWnd->GetActiveSeries() : nullptr;
    if (!series)
        return;
    for (CMainFrame* frame : m_vecExtraFrames)
    {
        if (GetSeriesViewKind(frame, series->GetSeriesInstanceUID()) == WindowKind::ShownAsVolume)
        {
            frame->show();
            frame->activateWindow();
            return;
        }
    }
    if (m_pVolumeBuild && m_pVolumeBuild->series == series)
        return;
    StopVolumeBuild();
    if (const auto volume = series->GetVolume(0))
    {
        Open3DWindow(volume);
        return;
    }
    // A series that cannot be a volume says why at once (the check reads no pixels), and no
    // window opens.
    QevDatapackage::VolumeGrouping grouping;
    const QevDatapackage::VolumeCheckResult check = series->SplitVolumes(grouping);
    if (check != QevDatapackage::VolumeCheckSuccess)
    {
        m_pMainWnd->SetStatusText(QString::fromStdString(QevDatapackage::GetVolumeCheckMessage(check)));
        return;
    }
    StartVolumeBuild(series);
}

std::shared_ptr<QevDatapackage::QevDicomSeries> CVornDicomViewerApp::GetVolumeBuildSeries() const
{
    return m_pVolumeBuild ? m_pVolumeBuild->series : nullptr;
}

std::shared_ptr<VornDicomCommon::StopRequest> CVornDicomViewerApp::CreateVolumeBuildStop()
{
    return std::make_shared<VornDicomCommon::StopRequest>();
}

void CVornDicomViewerApp::StartVolumeBuild(const std::shared_ptr<QevDatapackage::QevDicomSeries>& series)
{
    auto build = std::make_unique<VolumeBuild>();
    build->id = ++m_nextVolumeBuild;
    build->series = series;
    build->stop = CreateVolumeBuildStop();
    if (!build->stop)
        build->stop = std::make_shared<VornDicomCommon::StopRequest>();
    // Hundreds of megabytes are copied off the UI thread, so that a window closed meanwhile is
    // closed at once and stops the build.
    VolumeBuild* running = build.get();
    running->end = std::make_unique<VolumeBuiltEvent>(build->id);
    running->body = [this, running] {
        // Nothing may leave the thread (the process would end). What the build did not expect
        // ends it as a volume that does not fit does, and is said on the UI thread: from a failure
        // to the posted end nothing needs memory.
        try
        {
            running->result = running->series->BuildVolumes(running->stop.get(), &running->why);
            // The projection's maxima too, here where a close can stop them, rather than in the
            // window's first frame, which the UI thread waits for.
            if (running->result == QevDatapackage::VolumeCheckSuccess)
                running->maxima = VornDicomScene::VolumeMaxima::Prepare(running->series->GetVolume(0),
                                                                        running->stop.get(), &running->maximaWhy);
        }
        catch (const std::bad_alloc&)
        {
            running->result = QevDatapackage::VolumeCheckTooLarge;
            running->failure = std::current_exception();
        }
        catch (...)
        {
            running->result = QevDatapackage::VolumeCheckIllegalImage;
            running->failure = std::current_exception();
        }
        try
        {
            QCoreApplication::postEvent(this, running->end.release());
        }
        catch (...)
        {
            // Not told: the build is stopped with the next F4 for another series or the workspace.
            try
            {
                OFLOG_WARN(ShellLogger(), "Open3DWindow: the end of the volume build could not be posted");
            }
            catch (...)
            {
            }
        }
    };
    running->Start("volume");
    m_pVolumeBuild = std::move(build);
}

bool CVornDicomViewerApp::event(QEvent* event)
{
    if (event->type() != VolumeBuiltEvent::Kind())
        return QObject::event(event);
    OnVolumeBuilt(static_cast<const VolumeBuiltEvent*>(event)->id);
    return true;
}

void CVornDicomViewerApp::OnVolumeBuilt(std::uint64_t id)
{
    // A build stopped meanwhile has already been joined and forgotten.
    if (!m_pVolumeBuild || m_pVolumeBuild->id != id)
        return;
    const std::unique_ptr<VolumeBuild> build = std::move(m_pVolumeBuild);
    build->Join();
    if (build->failure)
        build->why = BuildFailure(build->failure);
    if (build->result != QevDatapackage::VolumeCheckSuccess && !build->why.empty())
        OFLOG_WARN(ShellLogger(), "Open3DWindow: " << build->why);
    if (build->result == QevDatapackage::VolumeCheckStopped || !m_pMainWnd)
        return;
    const std::shared_ptr<QevDatapackage::QevDicomImage3D> volume =
        build->result == QevDatapackage::VolumeCheckSuccess ? build->series->GetVolume(0) : nullptr;
    if (!volume)
    {
        m_pMainWnd->SetStatusText(QString::fromStdString(
            !build->why.empty()
                ? build->why
                : QevDatapackage::GetVolumeCheckMessage(build->result == QevDatapackage::VolumeCheckSuccess
                                                            ? QevDatapackage::VolumeCheckIllegalImage
                                                            : build->result)));
        return;
    }
    CMainFrame* window = Open3DWindow(volume);
    // The window works without them, only its projection is slower: it says why.
    if (window && !build->maximaWhy.empty())
        window->SetStatusText(QString::fromStdString(build->maximaWhy + "; the projection takes every sample"));
    // Its first frames have found the maxima made with the volume before they go.
    VornDicomScene::SceneBase::WaitForRenderThread();
}

bool CVornDicomViewerApp::StopVolumeBuild(std::chrono::steady_clock::time_point deadline)
{
    if (!m_pVolumeBuild)
        return true;
    m_pVolumeBuild->stop->Request();
    if (!m_pVolumeBuild->JoinUntil(deadline))
        return false;
    // A build stopped after its last slice still made volumes, which no window shows.
    const std::shared_ptr<QevDatapackage::QevDicomSeries> series = m_pVolumeBuild->series;
    m_pVolumeBuild.reset();
    if (!IsSeriesShownIn3D(series->GetSeriesInstanceUID()))
        series->ClearVolumes();
    return true;
}
