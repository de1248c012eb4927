#pragma once

#include <QStringList>

class CVornDicomViewerApp;

/// For tests of the executable (`kastorin --close-when-ready PATH`): once nothing is left to scan
/// or load, writes the main window's status ("status: Ready") and a line per series ("series UID
/// images") on standard output and closes the main window as a window manager's close would.
/// With `--close-while-scanning` instead, closes it half a second into a scan, while the scan still
/// runs, and says so ("closed while scanning"). Does nothing without either switch.
void CloseWhenReady(CVornDicomViewerApp& viewer, const QStringList& arguments);
