#pragma once

#include <QStringList>

class CVornDicomViewerApp;

/// For tests of the executable (`kastorin --close-when-ready PATH`): once nothing is left to scan
/// or load, writes the main window's status ("status: Ready") and a line per series ("series UID
/// images") on standard output and closes the main window as a window manager's close would.
/// Does nothing without the switch.
void CloseWhenReady(CVornDicomViewerApp& viewer, const QStringList& arguments);
