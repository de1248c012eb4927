#include "shell/CloseWhenReady.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "dicomdata/QevDicomPackage.h"
#include "dicomdata/QevDicomSeries.h"
#include "shell/MainFrm.h"
#include "shell/PendingFiles.h"
#include "shell/VornDicomViewer.h"

#include <cstdio>
#include <memory>

void CloseWhenReady(CVornDicomViewerApp& viewer, const QStringList& arguments)
{
    const bool whileScanning = arguments.contains("--close-while-scanning");
    if (!whileScanning && !arguments.contains("--close-when-ready"))
        return;
    auto* timer = new QTimer(QCoreApplication::instance());
    const auto scanning = std::make_shared<QElapsedTimer>(); // since the scan was first seen
    QObject::connect(timer, &QTimer::timeout, timer, [&viewer, timer, whileScanning, scanning] {
        CMainFrame* main = viewer.GetMainFrame();
        if (whileScanning)
        {
            if (!main || !main->IsScanning())
                return;
            if (!scanning->isValid())
                scanning->start();
            if (scanning->elapsed() < 500)
                return;
            timer->stop();
            std::printf("closed while scanning\n");
            std::fflush(stdout);
            main->close();
            return;
        }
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
