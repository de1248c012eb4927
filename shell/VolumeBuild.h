#pragma once

#include <QEvent>

#include "dicomdata/records/QevDicomSeries.h"
#include "foundation/StopRequest.h"
#include "foundation/Thread.h"
#include "scene/VolumeMaxima.h"
#include "shell/VornDicomViewer.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

// A build of "Open 3D Window" on its own thread (`body`); `result`, the reasons and `failure` are
// written by the thread before it posts `end`, and read after the join.
struct CVornDicomViewerApp::VolumeBuild : VornDicomCommon::Thread
{
    ~VolumeBuild() override { Join(); }

    std::uint64_t id = 0;
    std::shared_ptr<QevDatapackage::QevDicomSeries> series;
    std::shared_ptr<VornDicomCommon::StopRequest> stop;
    QevDatapackage::VolumeCheckResult result = QevDatapackage::VolumeCheckStopped;
    std::string why;            // of a volume not built, when more than its result's text
    std::string maximaWhy;      // of maxima not built beside a volume that was
    std::exception_ptr failure; // what the build did not expect
    // Kept until the window's scenes have taken them.
    std::shared_ptr<const VornDicomScene::VolumeMaxima> maxima;
    std::unique_ptr<QEvent> end; // posted to the application when the thread is done
    std::function<void()> body;

protected:
    void Run() override { body(); }
};
