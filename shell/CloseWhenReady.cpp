#include "shell/CloseWhenReady.h"

#include <QCoreApplication>
#include <QTimer>

#include "dicomdata/QevDicomPackage.h"
#include "dicomdata/QevDicomSeries.h"
#include "shell/MainFrm.h"
#include "shell/PendingFiles.h"
#include "shell/VornDicomViewer.h"

#include <cstdio>

void CloseWhenReady(CVornDicomViewerApp& viewer, const QStringList& arguments)
{
    if (!arguments.contains("--close-when-ready"))
        return;
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [&viewer, timer] {
        CMainFrame* main = viewer.GetMainFrame();
        if (!main || main->IsScanning() || main->GetLoadingSeries() || !main->GetPendingFiles().IsEmpty())
            return;
        timer->stop();
        std::printf("status: %s\n", main->GetStatusText().toStdString().c_str());
        for (const auto& series : viewer.GetDicomPackage()->GetAllSeries())
            std::printf("series %s %d\n", series->GetSeriesInstanceUID().c_str(), int(series->GetImageCount()));
        std::fflush(stdout);
        main->close();
    });
    timer->start(50);
}
