// Measurements through the clipboard, and files dropped on the window.

#include "shell/MainFrm.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <cstdio>

#include <tinyxml2.h>

#include "cells/Cell.h"
#include "cells/IGraphicObject.h"
#include "cells/IGraphicOverlay.h"
#include "cells/OverlayType.h"
#include "cells/ViewerPanel.h"
#include "foundation/IObserver.h"
#include "graphics/GraphicObjectBaseFactory.h"
#include "shell/GraphicsClipboard.h"
#include "shell/VornDicomViewer.h"

namespace
{
const char* const kListElement = "GraphicList";
const char* const kGraphicElement = "GraphicObjectBase";
const char* const kClassAttribute = "GraphicObjectClass";

void Repaint(const std::shared_ptr<Cell>& cell)
{
    if (const std::shared_ptr<VornDicomCommon::IObserver> delegate = cell->GetImageDelegate())
        delegate->Update(-1);
}
} // namespace

void CMainFrame::OnCopyGraphic()
{
    std::fputs("CMainFrame::OnCopyGraphic\n", stdout);
    CopyGraphicsToClipboard(true);
}

void CMainFrame::OnCutGraphic()
{
    std::fputs("CMainFrame::OnCutGraphic\n", stdout);
    CopyGraphicsToClipboard(false);
}

void CMainFrame::CopyGraphicsToClipboard(bool keep)
{
    std::string text;
    GraphicsToXml(text, keep);
    if (!text.empty())
        GraphicsClipboard::Put(text);
}

void CMainFrame::GraphicsToXml(std::string& text, bool keep)
{
    text.clear();
    if (!HasActiveImage(true))
        return;
    const std::shared_ptr<Cell> cell = m_pViewerPanel->GetActiveCell();
    const std::shared_ptr<IGraphicOverlay> overlay = cell->GetOverlay(OverlayGraphic);
    if (!overlay)
        return;

    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement(kListElement);
    document.InsertEndChild(root);
    for (const std::shared_ptr<IGraphicObject>& graphic : overlay->GetGraphics())
    {
        // A graphic that could not be written stays in the cell, also when cutting.
        if (graphic && graphic->IsSelected() && graphic->SaveXml(root) && !keep)
            overlay->RemoveGraphic(graphic);
    }
    if (root->NoChildren())
        return;
    if (!keep)
        Repaint(cell);
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    text = printer.CStr();
}

void CMainFrame::OnPasteGraphic()
{
    std::fputs("CMainFrame::OnPasteGraphic\n", stdout);
    std::string text;
    if (GraphicsClipboard::Get(text))
        GraphicsFromXml(text);
}

int CMainFrame::GraphicsFromXml(const std::string& text)
{
    if (!HasActiveImage(true))
        return 0;
    const std::shared_ptr<Cell> cell = m_pViewerPanel->GetActiveCell();
    const std::shared_ptr<IGraphicOverlay> overlay = cell->GetOverlay(OverlayGraphic);
    if (!overlay)
        return 0;
    tinyxml2::XMLDocument document;
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
        return 0;
    const tinyxml2::XMLElement* root = document.FirstChildElement(); // whatever its name
    if (!root)
        return 0;

    GraphicObjectBaseFactory* factory = GraphicObjectBaseFactory::GetInstance();
    int added = 0;
    for (const tinyxml2::XMLElement* element = root->FirstChildElement(kGraphicElement); element;
         element = element->NextSiblingElement(kGraphicElement))
    {
        const char* name = element->Attribute(kClassAttribute);
        const std::shared_ptr<IGraphicObject> graphic = factory->Create(name ? name : "");
        if (!graphic)
            continue;
        // In the overlay first: the graphic needs its cell to place its points.
        overlay->AddGraphic(graphic);
        if (graphic->LoadXml(element))
            ++added;
        else
            overlay->RemoveGraphic(graphic);
    }
    if (added > 0)
        Repaint(cell);
    return added;
}

void CMainFrame::OnDropFiles(const std::vector<std::string>& paths)
{
    activateWindow();
    CVornDicomViewerApp* app = CVornDicomViewerApp::GetInstance();
    if (!paths.empty() && app)
        app->LoadFolderOrFiles(paths, true);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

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
