/*
 * Holds the flags, colours and owner link shared by graphics and runs the fixed sequences of
 * drawing, hit testing and XML storage, calling virtual methods for the parts that differ. Draw
 * records in m_drawn whether anything was painted, and HitTest refuses until that is true, so a
 * graphic has to be drawn before it can be hit. The selected, hovered and moving flags decide
 * whether handles appear and which colours are used.
 */
#include "graphics/GraphicObjectBase.h"

#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QVector>

#include <cstring>

#include <tinyxml2.h>

#include "cells/IGraphicOverlay.h"
#include "graphics/GraphicCursorId.h"

using VornDicomArithmetic::Vector2D;

namespace
{
const char* const kElementName = "GraphicObjectBase";
const char* const kClassAttribute = "GraphicObjectClass";

// An integer is tried before the words, so "0" is false and "2" is true. The words are
// case-sensitive: "False" is unreadable and therefore gives true.
bool ReadBoolAttribute(const tinyxml2::XMLElement* element, const char* name)
{
    const char* text = element->Attribute(name);
    if (!text)
        return true;
    int number = 0;
    if (tinyxml2::XMLUtil::ToInt(text, &number))
        return number != 0;
    if (std::strcmp(text, "true") == 0)
        return true;
    if (std::strcmp(text, "false") == 0)
        return false;
    return true;
}
} // namespace

GraphicObjectBase::GraphicObjectBase() = default;

GraphicObjectBase::~GraphicObjectBase() = default;

bool GraphicObjectBase::SetFlag(bool& flag, bool value)
{
    // The comparison has to come before the store; setting the same value again returns false.
    const bool changed = flag != value;
    flag = value;
    return changed;
}

bool GraphicObjectBase::IsDrawn() const
{
    return m_drawn;
}

bool GraphicObjectBase::Draw(QPainter& painter, const QRect& clientRect)
{
    // Resetting the state first means a graphic that is off the current image also stops being
    // hit.
    m_drawn = IsOnCurrentImage();
    if (!m_drawn)
        return false;
    // Both calls run before their results are combined; joining them directly with || would skip
    // the shape whenever handles were drawn.
    const bool handles = DrawHandles(painter, clientRect);
    const bool shape = DrawShape(painter, clientRect);
    m_drawn = handles || shape;
    return m_drawn;
}

bool GraphicObjectBase::DragHandle(const int&, const int&, const int&, const int&, const int&)
{
    return false;
}

bool GraphicObjectBase::HitTest(const int& x, const int& y, int& handle)
{
    // On this early return `handle` keeps the caller's value.
    if (!m_drawn || !m_hitTestEnabled)
        return false;
    handle = FindHandle(x, y);
    // The body is tried only when no handle point matched, so near a handle the resize wins over
    // the move.
    if (handle <= 0 && IsOnShape(x, y))
        handle = 0;
    return handle != -1;
}

int GraphicObjectBase::GetCursorId(const int& handle) const
{
    if (handle == 0)
        return CursorMove;
    if (handle < 0)
        return CursorArrow;
    return CursorSizeWestEast;
}

bool GraphicObjectBase::SetSelected(const bool& selected)
{
    return SetFlag(m_selected, selected);
}

bool GraphicObjectBase::IsSelected() const
{
    return m_selected;
}

bool GraphicObjectBase::SetHitTestEnabled(const bool& enabled)
{
    return SetFlag(m_hitTestEnabled, enabled);
}

bool GraphicObjectBase::IsHitTestEnabled() const
{
    return m_hitTestEnabled;
}

bool GraphicObjectBase::SetVisible(const bool& visible)
{
    return SetFlag(m_visible, visible);
}

bool GraphicObjectBase::IsVisible() const
{
    return m_visible;
}

bool GraphicObjectBase::SetHovered(const bool& hovered)
{
    return SetFlag(m_hovered, hovered);
}

bool GraphicObjectBase::IsHovered() const
{
    return m_hovered;
}

bool GraphicObjectBase::SetMoving(const bool& moving)
{
    return SetFlag(m_moving, moving);
}

bool GraphicObjectBase::IsMoving() const
{
    return m_moving;
}

bool GraphicObjectBase::SaveXml(tinyxml2::XMLNode* parent)
{
    const std::string name = GetClassName();
    // The element is created by the parent's document, so a parent without one cannot be saved
    // into.
    if (name.empty() || !parent || !parent->GetDocument())
        return false;
    tinyxml2::XMLDocument* document = parent->GetDocument();
    tinyxml2::XMLElement* element = document->NewElement(kElementName);
    element->SetAttribute(kClassAttribute, name.c_str());
    // SaveGeometry fails in this class, so a subclass needs its own as well as a class name to be
    // stored.
    if (!SaveAttributes(element) || !SaveGeometry(element))
    {
        // The element is not linked to the parent yet. Deleting it here keeps a half-written entry
        // out of the tree and frees it before the document goes.
        document->DeleteNode(element);
        return false;
    }
    parent->InsertEndChild(element);
    return true;
}

bool GraphicObjectBase::LoadXml(const tinyxml2::XMLElement* element)
{
    if (!element)
        return false;
    // The flags are loaded first and stay changed if the geometry then fails. The class attribute
    // is not compared here.
    return LoadAttributes(element) && LoadGeometry(element);
}

void GraphicObjectBase::SetOwner(const std::shared_ptr<IGraphicOverlay>& owner)
{
    // Only a weak reference is kept, so a graphic does not keep its overlay alive, and GetOwner
    // returns empty once the overlay is gone.
    m_owner = owner;
}

std::shared_ptr<IGraphicOverlay> GraphicObjectBase::GetOwner() const
{
    return m_owner.lock();
}

bool GraphicObjectBase::IsOnCurrentImage() const
{
    return true;
}

bool GraphicObjectBase::IsActive() const
{
    return m_selected || m_hovered || m_moving;
}

int GraphicObjectBase::FindHandle(const int& x, const int& y) const
{
    const std::vector<Vector2D> points = GetHandlePoints();
    if (points.size() < 2)
        return -1;
    const Vector2D p(x, y);
    // The first match in list order wins, even if a later point is closer. Numbers start at 1
    // because 0 means the body, and a distance of exactly m_tolerance is no match.
    for (std::size_t k = 0; k < points.size(); ++k)
        if ((points[k] - p).Length() < m_tolerance)
            return static_cast<int>(k) + 1;
    return -1;
}

bool GraphicObjectBase::IsOnShape(const int&, const int&) const
{
    return false;
}

bool GraphicObjectBase::DrawHandles(QPainter& painter, const QRect&)
{
    if (!IsActive())
        return false;
    const std::vector<Vector2D> points = GetHandlePoints();
    if (points.empty())
        return false;
    QVector<QRectF> squares;
    squares.reserve(static_cast<int>(points.size()));
    // A handle at (100,50) gives a square from (97,47) to (103,53) before the half-pixel shift.
    const double half = kHandleSize / 2.0;
    for (const Vector2D& p : points)
        squares.append(QRectF(p.x - half, p.y - half, kHandleSize, kHandleSize));
    // Saving and restoring keeps the shift, pen, brush and antialiasing from reaching DrawShape,
    // which Draw calls next on the same painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Whole coordinates are pixel centres here, half-way in Qt.
    painter.translate(0.5, 0.5);
    QPen pen(ToOpaqueColor(m_selected ? kSelectedHandleColor : kHighlightHandleColor));
    pen.setWidthF(1.0);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRects(squares);
    painter.restore();
    return true;
}

bool GraphicObjectBase::DrawShape(QPainter&, const QRect&)
{
    return false;
}

std::vector<Vector2D> GraphicObjectBase::GetHandlePoints() const
{
    return {};
}

ColorRef GraphicObjectBase::GetColor() const
{
    // The order matters: a graphic that is both selected and moving shows the selected colour.
    if (m_selected)
        return m_selectedColor;
    if (m_moving || m_hovered)
        return m_highlightColor;
    return m_normalColor;
}

double GraphicObjectBase::GetLineWidth() const
{
    return m_lineWidth;
}

bool GraphicObjectBase::SaveAttributes(tinyxml2::XMLElement* element)
{
    element->SetAttribute("Visible", m_visible ? "true" : "false");
    element->SetAttribute("HitTest", m_hitTestEnabled ? "true" : "false");
    return true;
}

bool GraphicObjectBase::LoadAttributes(const tinyxml2::XMLElement* element)
{
    m_visible = ReadBoolAttribute(element, "Visible");
    m_hitTestEnabled = ReadBoolAttribute(element, "HitTest");
    return true;
}

bool GraphicObjectBase::SaveGeometry(tinyxml2::XMLElement*)
{
    return false;
}

// Failing by default makes LoadXml fail for a subclass that has no geometry reader of its own.
bool GraphicObjectBase::LoadGeometry(const tinyxml2::XMLElement*)
{
    return false;
}

std::string GraphicObjectBase::GetClassName() const
{
    return std::string();
}

std::shared_ptr<Cell> GraphicObjectBase::GetCell() const
{
    // The locked pointer holds the overlay for the length of the call, so it cannot vanish between
    // the test and GetCell.
    const std::shared_ptr<IGraphicOverlay> owner = m_owner.lock();
    return owner ? owner->GetCell() : nullptr;
}
