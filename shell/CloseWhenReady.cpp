/*
 * Polls the viewer from a repeating timer and closes the main window once the state asked for on
 * the command line is reached. Each tick first closes an open start page, then follows either the
 * rule for closing during a scan or the one for closing when all is done. The result goes to
 * standard output before the window closes, and CloseWhenReadyStatus supplies the exit status
 * separately.
 */
#include "shell/CloseWhenReady.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "shell/HomePageDlg.h"
#include "shell/MainFrm.h"
#include "shell/PendingFiles.h"
#include "shell/VornDicomViewer.h"

#include <cstdio>
#include <memory>

namespace
{
bool ClosesByItself(const QStringList& arguments)
{
    return arguments.contains("--close-while-scanning") || arguments.contains("--close-when-ready");
}
} // namespace

void CloseWhenReady(CVornDicomViewerApp& viewer, const QStringList& arguments)
{
    if (!ClosesByItself(arguments))
        return;
    const bool whileScanning = arguments.contains("--close-while-scanning");
    // The timer belongs to the application and outlives this call, so the elapsed clock is shared
    // with the lambda. The viewer is held by reference and must live as long as the timer can
    // fire.
    auto* timer = new QTimer(QCoreApplication::instance());
    const auto scanning = std::make_shared<QElapsedTimer>(); // since the scan was first seen
    QObject::connect(timer, &QTimer::timeout, timer, [&viewer, timer, whileScanning, scanning] {
        if (auto* page = qobject_cast<CHomePageDlg*>(QApplication::activeModalWidget()))
        {
            page->OnClose();
            return;
        }
        CMainFrame* main = viewer.GetMainFrame();
        // With a missing path there is nothing to scan, so this switch then falls through to the
        // rule for closing when ready.
        if (whileScanning && viewer.GetMissingPath().empty())
        {
            // A scan that ends before half a second (or before a turn of the timer saw it) ends
            // the wait too: nothing else would.
            if (!main || (main->IsScanning() && (!scanning->isValid() || scanning->elapsed() < 500)))
            {
                if (main && !scanning->isValid())
                    scanning->start();
                return;
            }
            // Not scanning can mean not begun or already over; the count of scans begun tells them
            // apart, and the wait goes on while it is 0.
            if (!main->IsScanning() && main->ScansBegun() == 0)
                return;
            // Stopped before closing, so that no later tick prints or closes a second time.
            timer->stop();
            std::printf(main->IsScanning() ? "closed while scanning\n" : "closed once the scan had ended\n");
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
        // Standard output is usually buffered when it goes to a pipe; flushing hands the lines
        // over before the window closes.
        std::fflush(stdout);
        main->close();
    });
    timer->start(50);
}

int CloseWhenReadyStatus(const CVornDicomViewerApp& viewer, const QStringList& arguments)
{
    return ClosesByItself(arguments) && !viewer.GetMissingPath().empty() ? 2 : 0;
}
