#include "shell/GraphicsClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <charconv>
#include <cstdint>
#include <vector>

#include <tinyxml2.h>

#include "cells/Cell.h"
#include "cells/IGraphicObject.h"
#include "cells/IGraphicOverlay.h"
#include "cells/OverlayType.h"
#include "graphics/GraphicObjectBaseFactory.h"

namespace
{
const char* const kListElement = "GraphicList";
const char* const kGraphicElement = "GraphicObjectBase";
const char* const kClassAttribute = "GraphicObjectClass";
} // namespace

const char* const GraphicsClipboard::kFormatName = "Moxaline_ClipBoard";

std::string GraphicsClipboard::WriteSelected(Cell& cell, bool keep)
{
    const std::shared_ptr<IGraphicOverlay> overlay = cell.GetOverlay(OverlayGraphic);
    if (!overlay)
        return std::string();
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement(kListElement);
    document.InsertEndChild(root);
    for (const std::shared_ptr<IGraphicObject>& graphic : overlay->GetGraphics())
    {
        // Neither a copy nor a cut takes what the user cannot see: a selection left on another
        // image would be pasted where nobody saw it selected.
        if (!graphic || !graphic->IsSelected() || !Cell::ShowsGraphic(*graphic))
            continue;
        // A graphic that could not be written stays in the cell, also when cutting.
        if (graphic->SaveXml(root) && !keep)
            overlay->RemoveGraphic(graphic);
    }
    if (root->NoChildren())
        return std::string();
    if (!keep)
        cell.Repaint();
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return printer.CStr();
}

int GraphicsClipboard::ReadInto(Cell& cell, const std::string& xml)
{
    const std::shared_ptr<IGraphicOverlay> overlay = cell.GetOverlay(OverlayGraphic);
    tinyxml2::XMLDocument document;
    if (!overlay || document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS)
        return 0;
    const tinyxml2::XMLElement* root = document.FirstChildElement();
    if (!root)
        return 0;
    GraphicObjectBaseFactory* factory = GraphicObjectBaseFactory::GetInstance();
    std::vector<std::shared_ptr<IGraphicObject>> added;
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
            added.push_back(graphic);
        else
            overlay->RemoveGraphic(graphic);
    }
    if (added.empty())
        return 0;
    // The copies are what the next Delete or Cut takes, not a selection left on another image.
    for (const std::shared_ptr<IGraphicObject>& graphic : overlay->GetGraphics())
        if (graphic)
            graphic->SetSelected(false);
    for (const std::shared_ptr<IGraphicObject>& graphic : added)
        graphic->SetSelected(true);
    cell.Repaint();
    return static_cast<int>(added.size());
}

QString GraphicsClipboard::MimeType()
{
    return QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(QLatin1String(kFormatName));
}

QByteArray GraphicsClipboard::MakeBlock(const std::string& xml)
{
    char digits[24];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof(digits), xml.size());
    QByteArray block(digits, static_cast<int>(r.ptr - digits));
    block.append('\n');
    block.append(xml.data(), static_cast<qsizetype>(xml.size()));
    return block;
}

std::string GraphicsClipboard::ReadBlock(const QByteArray& block)
{
    const qsizetype newline = block.indexOf('\n');
    if (newline < 0)
        return std::string();
    const qsizetype available = block.size() - newline - 1;

    // The leading decimal number of the length line, read as strtol reads it (blanks, a sign,
    // digits), held to the bytes that are there.
    const char* p = block.constData();
    const char* const end = p + newline;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\v' || *p == '\f'))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    std::int64_t length = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
    {
        length = length * 10 + (*p - '0');
        if (length > available)
        {
            length = available;
            break;
        }
    }
    if (negative || length <= 0)
        return std::string();
    return std::string(block.constData() + newline + 1, static_cast<std::size_t>(length));
}

bool GraphicsClipboard::Put(const std::string& xml)
{
    QClipboard* clipboard = QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard)
        return false;
    auto* data = new QMimeData;
    data->setData(MimeType(), MakeBlock(xml));
    clipboard->setMimeData(data); // the clipboard owns it
    return true;
}

bool GraphicsClipboard::Get(std::string& xml)
{
    xml.clear();
    QClipboard* clipboard = QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr;
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data || !data->hasFormat(MimeType()))
        return false;
    xml = ReadBlock(data->data(MimeType()));
    return true;
}
