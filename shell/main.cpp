#include <QApplication>

#include <clocale>

#include "foundation/ProcessReservations.h"
#include "shell/CloseWhenReady.h"
#include "shell/OpenMPWaitPolicy.h"
#include "shell/ProcessEnd.h"
#include "shell/VornDicomViewer.h"

int main(int argc, char** argv)
{
    UsePassiveOpenMPWaits(argv);
    // Before Qt and the OpenMP runtime make their threads.
    VornDicomCommon::BoundProcessReservations();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("KASTORIN");
    // Qt switches the C locale to the user's; numbers are always read and written with '.'.
    std::setlocale(LC_NUMERIC, "C");

    CVornDicomViewerApp viewer;
    // Before start-up, which may show the start page.
    CloseWhenReady(viewer, app.arguments());
    if (!viewer.InitInstance(app.arguments()))
    {
        viewer.ExitInstance();
        return 1;
    }
    app.exec();
    const int code = viewer.ExitInstance();
    return EndProcess(code != 0 ? code : CloseWhenReadyStatus(viewer, app.arguments()), viewer.AllWorkersStopped());
}
