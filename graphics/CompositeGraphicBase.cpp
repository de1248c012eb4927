/*
 * Presents a shape and the label attached to it as one graphic by forwarding calls to the two
 * parts. HitTest packs the part that was hit into a single handle number, and GetCursorId and
 * DragHandle unpack it with the same arithmetic. The boundary between the parts is the shape's
 * current anchor count, read anew on each call, so a handle keeps its meaning just as long as that
 * count does not change. Drawing goes from shape to label to connector.
 */
#include "graphics/CompositeGraphicBase.h"

#include <QPainter>
#include <QPen>
#include <QRectF>

#include <tinyxml2.h>

#include <utility>
#include <vector>

using VornDicomArithmetic::Vector2D;

// Both parts must be non-null: the label is used at once, and the other methods call through the
// two pointers without a check.
CompositeGraphicBase::CompositeGraphicBase(std::shared_ptr<DynamicGraphicBase> shape,
                                           std::shared_ptr<AttachableGraphicBase> label)
    : m_shape(std::move(shape)), m_label(std::move(label))
{
    m_label->Attach(m_shape);
}

CompositeGraphicBase::~CompositeGraphicBase() = default;

int CompositeGraphicBase::GetShapeHandleCount() const
{
    return static_cast<int>(m_shape->GetAnchorPoints().size());
}

bool CompositeGraphicBase::IsDrawn() const
{
    return m_shape->IsDrawn();
}

bool CompositeGraphicBase::IsOnCurrentImage() const
{
    return m_shape->IsOnCurrentImage();
}

bool CompositeGraphicBase::Draw(QPainter& painter, const QRect& clientRect)
{
    if (!m_shape->Draw(painter, clientRect))
        return false;
    // The connector comes last because a text label takes its anchors from the box that its
    // DrawShape stores; drawn earlier, the line would end at the previous box. A docked label, or
    // one that draws nothing, gets no connector.
    if (m_label->Draw(painter, clientRect) && !m_label->IsDocked())
        DrawConnector(painter, clientRect);
    return true;
}

bool CompositeGraphicBase::DragHandle(const int& handle, const int& previousX, const int& previousY,
                                      const int& currentX, const int& currentY)
{
    if (handle < 0)
        return false;
    const int n = GetShapeHandleCount();
    // With 4 shape anchors, handles 0 to 4 go to the shape, 5 becomes label handle 0 and 7 becomes
    // label handle 2. The comparison must stay strict, as handle n still belongs to the shape.
    if (handle > n)
        return m_label->DragHandle(handle - n - 1, previousX, previousY, currentX, currentY);
    return m_shape->DragHandle(handle, previousX, previousY, currentX, currentY);
}

bool CompositeGraphicBase::HitTest(const int& x, const int& y, int& handle)
{
    if (!m_shape->IsDrawn())
        return false;
    if (m_shape->HitTest(x, y, handle))
        return true;
    // The label reports into its own variable, so its local number never reaches the caller
    // without the offset.
    int labelHandle = -1;
    if (m_label->HitTest(x, y, labelHandle))
    {
        // The inverse of the subtraction in DragHandle and GetCursorId; the three must change
        // together.
        handle = labelHandle + GetShapeHandleCount() + 1;
        return true;
    }
    return false;
}

int CompositeGraphicBase::GetCursorId(const int& handle) const
{
    const int n = GetShapeHandleCount();
    if (handle > n)
        return m_label->GetCursorId(handle - n - 1);
    return m_shape->GetCursorId(handle);
}

bool CompositeGraphicBase::SetSelected(const bool& selected)
{
    // Both results are stored before they are combined. Written as one expression, || would skip
    // the label whenever the shape returned true. The other flag setters below follow the same
    // pattern.
    const bool shape = m_shape->SetSelected(selected);
    const bool label = m_label->SetSelected(selected);
    return shape || label;
}

bool CompositeGraphicBase::IsSelected() const
{
    return m_shape->IsSelected();
}

bool CompositeGraphicBase::SetHitTestEnabled(const bool& enabled)
{
    const bool shape = m_shape->SetHitTestEnabled(enabled);
    const bool label = m_label->SetHitTestEnabled(enabled);
    return shape || label;
}

bool CompositeGraphicBase::IsHitTestEnabled() const
{
    return m_shape->IsHitTestEnabled();
}

bool CompositeGraphicBase::SetVisible(const bool& visible)
{
    const bool shape = m_shape->SetVisible(visible);
    const bool label = m_label->SetVisible(visible);
    return shape || label;
}

bool CompositeGraphicBase::IsVisible() const
{
    return m_shape->IsVisible();
}

bool CompositeGraphicBase::SetHovered(const bool& hovered)
{
    const bool shape = m_shape->SetHovered(hovered);
    const bool label = m_label->SetHovered(hovered);
    return shape || label;
}

bool CompositeGraphicBase::IsHovered() const
{
    return m_shape->IsHovered();
}

bool CompositeGraphicBase::SetMoving(const bool& moving)
{
    const bool shape = m_shape->SetMoving(moving);
    const bool label = m_label->SetMoving(moving);
    return shape || label;
}

bool CompositeGraphicBase::IsMoving() const
{
    return m_shape->IsMoving();
}

void CompositeGraphicBase::SetOwner(const std::shared_ptr<IGraphicOverlay>& owner)
{
    m_shape->SetOwner(owner);
    m_label->SetOwner(owner);
}

std::shared_ptr<IGraphicOverlay> CompositeGraphicBase::GetOwner() const
{
    return m_shape->GetOwner();
}

bool CompositeGraphicBase::SaveAttributes(tinyxml2::XMLElement* element)
{
    return m_shape->SaveXml(element);
}

bool CompositeGraphicBase::LoadAttributes(const tinyxml2::XMLElement* element)
{
    // A null element is treated like one without the nested child: loading fails and the shape is
    // left alone.
    const tinyxml2::XMLElement* nested = element ? element->FirstChildElement("GraphicObjectBase") : nullptr;
    return nested && m_shape->LoadXml(nested);
}

bool CompositeGraphicBase::SaveGeometry(tinyxml2::XMLElement*)
{
    // True although nothing is written: the points live in the shape, whose own element is saved
    // by SaveAttributes.
    return true;
}

bool CompositeGraphicBase::LoadGeometry(const tinyxml2::XMLElement*)
{
    // Nothing to read here, for the same reason as in SaveGeometry, so this cannot make a load
    // fail.
    return true;
}

void CompositeGraphicBase::AddPoint(const Vector2D& point)
{
    m_shape->AddPoint(point);
}

void CompositeGraphicBase::MovePoint(const Vector2D& point)
{
    m_shape->MovePoint(point);
}

void CompositeGraphicBase::ReleasePoint(const Vector2D& point)
{
    m_shape->ReleasePoint(point);
}

void CompositeGraphicBase::FinishPoints(const Vector2D& point)
{
    m_shape->FinishPoints(point);
}

bool CompositeGraphicBase::IsValid() const
{
    return m_shape->IsValid();
}

bool CompositeGraphicBase::SetFinished(const bool& finished)
{
    return m_shape->SetFinished(finished);
}

bool CompositeGraphicBase::IsFinished() const
{
    return m_shape->IsFinished();
}

bool CompositeGraphicBase::Measure()
{
    // The call is not passed on to the shape, so a caller that wants the shape measured has to go
    // through GetShape.
    return false;
}

std::shared_ptr<DynamicGraphicBase> CompositeGraphicBase::GetShape() const
{
    return m_shape;
}

std::shared_ptr<AttachableGraphicBase> CompositeGraphicBase::GetLabel() const
{
    return m_label;
}

void CompositeGraphicBase::DrawConnector(QPainter& painter, const QRect&)
{
    const std::vector<Vector2D> shapeAnchors = m_shape->GetAnchorPoints();
    const std::vector<Vector2D> labelAnchors = m_label->GetAnchorPoints();
    if (shapeAnchors.empty() || labelAnchors.empty())
        return;
    // Starts from the first pair and compares each shape anchor with each label anchor. The strict
    // test below keeps the earlier pair on a tie, so the order of the anchors decides between
    // equal distances.
    Vector2D from = shapeAnchors.front(), to = labelAnchors.front();
    double best = (to - from).Length();
    for (const Vector2D& s : shapeAnchors)
        for (const Vector2D& l : labelAnchors)
        {
            const double d = (l - s).Length();
            if (d < best)
            {
                best = d;
                from = s;
                to = l;
            }
        }

    const QColor colour = ToOpaqueColor(m_shape->GetLabelColor());
    // Paired with the restore at the end, which gives the caller back its pen, brush, render hints
    // and translation.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    // Whole coordinates are pixel centres here, half-way in Qt.
    painter.translate(0.5, 0.5);
    // Run twice: first in black, shifted by half a pixel, then in the label colour on top. The
    // black must come first or it would cover the colour; it leaves a dark edge that helps on
    // bright images.
    const auto pass = [&](const QColor& c, double shift) {
        QPen dashed(c);
        dashed.setWidthF(1.0);
        dashed.setCapStyle(Qt::FlatCap);
        // Qt counts dash lengths in pen widths, so at width 1 these are 5 pixels on and 5 off. The
        // flat cap keeps each dash from growing into the gaps.
        dashed.setDashPattern({5.0, 5.0});
        painter.setPen(dashed);
        painter.drawLine(QPointF(from.x + shift, from.y + shift), QPointF(to.x + shift, to.y + shift));
    };
    pass(QColor(0, 0, 0), 0.5);
    pass(colour, 0.0);
    const auto circle = [&](const QColor& c, double shift) {
        // A fresh pen is needed, since the painter still holds the dashed one. With no brush set,
        // the circle stays hollow.
        QPen solid(c);
        solid.setWidthF(1.0);
        painter.setPen(solid);
        painter.drawEllipse(QRectF(to.x + shift, to.y + shift, 5.0, 5.0));
    };
    circle(QColor(0, 0, 0), 0.5);
    circle(colour, 0.0);
    painter.restore();
}
