#pragma once

#include <QStringList>

class CVornDicomViewerApp;

/// For tests of the executable (`kastorin --close-when-ready PATH`): once nothing is left to scan
/// or load, writes the main window's status ("status: Ready") and a line per series ("series UID
/// images") on standard output and closes the main window as a window manager's close would.
/// With `--close-while-scanning` instead, closes it half a second into a scan, while the scan still
/// runs, and says so ("closed while scanning"); a scan that ends before closes it as it ends ("closed
/// once the scan had ended"); with nothing to scan (PATH does not exist) it closes once ready. Nobody answers the start
/// page (shown when PATH does not exist): it is closed as its "Start" button would. Does nothing without either switch.
/// Call it before start-up.
void CloseWhenReady(CVornDicomViewerApp& viewer, const QStringList& arguments);

/// The status the process ends with: 2 when either switch is given and the command line's path
/// does not exist, 0 otherwise.
int CloseWhenReadyStatus(const CVornDicomViewerApp& viewer, const QStringList& arguments);
