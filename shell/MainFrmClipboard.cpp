// Measurements through the clipboard, and files dropped on the window.

#include "shell/MainFrm.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <cstdio>

#include "cells/Cell.h"
#include "shell/GraphicsClipboard.h"
#include "shell/VornDicomViewer.h"

void CMainFrame::OnCopyGraphic()
{
    std::fputs("CMainFrame::OnCopyGraphic\n", stdout);
    CopyGraphicsToClipboard(true);
}

// Cutting is the copy path with keep set to false.
void CMainFrame::OnCutGraphic()
{
    std::fputs("CMainFrame::OnCutGraphic\n", stdout);
    CopyGraphicsToClipboard(false);
}

// Without an active image the text stays empty and Put is skipped, so the clipboard is not
// overwritten with nothing.
void CMainFrame::CopyGraphicsToClipboard(bool keep)
{
    std::string text;
    GraphicsToXml(text, keep);
    if (!text.empty())
        GraphicsClipboard::Put(text);
}

// The text is replaced in both cases, so nothing the caller left in it survives. The image test
// comes before the active cell is dereferenced.
void CMainFrame::GraphicsToXml(std::string& text, bool keep)
{
    text = HasActiveImage(true) ? GraphicsClipboard::WriteSelected(*GetActiveCell(), keep) : std::string();
}

void CMainFrame::OnPasteGraphic()
{
    std::fputs("CMainFrame::OnPasteGraphic\n", stdout);
    std::string text;
    if (GraphicsClipboard::Get(text))
        GraphicsFromXml(text);
}

// Gives 0 without an active image, otherwise what ReadInto returns.
int CMainFrame::GraphicsFromXml(const std::string& text)
{
    return HasActiveImage(true) ? GraphicsClipboard::ReadInto(*GetActiveCell(), text) : 0;
}

void CMainFrame::OnDropFiles(const std::vector<std::string>& paths)
{
    activateWindow();
    CVornDicomViewerApp* app = CVornDicomViewerApp::GetInstance();
    if (!paths.empty() && app)
        app->LoadFolderOrFiles(paths, true);
}

// Qt delivers the drop only if the drag was accepted here. Any URL will do at this point;
// dropEvent sorts out the local ones.
void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// Only local files count: two files dropped together with one web address pass on two paths. With
// no local file the drop is not accepted and the window is not activated.
void CMainFrame::dropEvent(QDropEvent* event)
{
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
    {
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString()); // whole, however long
    }
    if (paths.empty())
        return;
    event->acceptProposedAction();
    OnDropFiles(paths);
}
