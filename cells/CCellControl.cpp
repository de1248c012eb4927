/*
 * Shows one cell in a window and turns Qt mouse, wheel and drop events into calls on that cell's
 * graphics and actions. The bound cell, a current key and three held-button flags are the shared
 * state; the running action is looked up in the cell by that key whenever it is needed. A press or
 * release first updates the flags, then the key is worked out from them, then the event is
 * forwarded, and the action's changed flag decides whether to repaint. Rendering comes back the
 * other way: a redraw message schedules a paint, which copies the scene's last frame and draws the
 * overlays on it. Activating the window through the frame can bind another cell, so handlers hold
 * their own pointer and compare it afterwards.
 */
#include "cells/CCellControl.h"

#include "cells/Cell.h"
#include "cells/CellPanel.h"
#include "cells/CommandIds.h"
#include "cells/DragMoveModel.h"
#include "cells/GraphicSelectionInfo.h"
#include "cells/IAction.h"
#include "cells/ICellFrame.h"
#include "cells/IGraphicObject.h"
#include "cells/IGraphicOverlay.h"
#include "cells/IWorkFlowControl.h"
#include "cells/ImageDelegate.h"
#include "cells/MouseButtonKey.h"
#include "cells/ViewerPanel.h"
#include "dicomdata/memory/MemoryRefusals.h"
#include "dicomdata/records/QevDicomImage.h"
#include "platform/CursorTable.h"
#include "platform/WindowMessages.h"
#include "scene/SceneBase.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QStringList>
#include <QWheelEvent>

#include <cstdio>

namespace
{
QFont UnsupportedFont()
{
    QFont font;
    // Qt tries the families in order, so each platform ends up with an installed font, including
    // one for Chinese text.
    font.setFamilies({"Microsoft YaHei UI", "Noto Sans CJK SC", "DejaVu Sans"});
    font.setPixelSize(18);
    font.setBold(true);
    return font;
}

} // namespace

QFont CCellControl::ReasonFont()
{
    QFont font;
    font.setFamilies({"Microsoft YaHei UI", "Noto Sans CJK SC", "DejaVu Sans"});
    font.setPixelSize(14);
    return font;
}

// The receiver hands on only the message number; its two parameters and the payload are dropped,
// so a message that needs them has to change this lambda too.
CCellControl::CCellControl(QWidget* parent)
    : QWidget(parent),
      m_receiver([this](unsigned int message, std::uintptr_t, std::intptr_t, std::unique_ptr<MessagePayload>) {
          OnMessage(message);
      })
{
    setObjectName("CCellControl");
    // Every pixel comes from paintEvent; nothing needs to be erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt reports moves only while a button is held, and hover readouts, graphic
    // highlighting and cursor changes would stop.
    setMouseTracking(true);
    setAcceptDrops(true);
    setCursor(CursorTable::GetCursor(CursorTable::kArrowId));
}

CCellControl::~CCellControl() = default;

// Swaps the cell without repainting or touching a delegate. The key is cleared so it cannot pick
// an action in the new cell, and a partly turned wheel notch is dropped so it does not count
// towards the new cell's paging. The cursor comes last because it is chosen from the new cell.
void CCellControl::SetCell(const std::shared_ptr<Cell>& cell)
{
    m_cell = cell;
    m_currentKey = 0;
    m_wheel.Reset();
    UpdateCursor();
}

// Besides taking the cell, gives it a delegate built on this window's message handle, which is how
// redraw messages reach OnMessage. resizeEvent also takes the presence of a delegate as the sign
// that it should render at once.
void CCellControl::BindCell(const std::shared_ptr<Cell>& cell)
{
    SetCell(cell);
    if (cell)
        cell->SetImageDelegate(std::make_shared<ImageDelegate>(GetMessageHandle()));
}

// The local pointer keeps the old cell alive after SetCell drops the member, so its delegate can
// still be detached. Calling this with no cell bound is harmless.
void CCellControl::UnbindCell()
{
    const std::shared_ptr<Cell> old = m_cell;
    SetCell(nullptr);
    if (old)
        old->DetachImageDelegate();
}

// ---- painting ---------------------------------------------------------------------------------

void CCellControl::Redraw()
{
    // Only schedules a paint. Qt merges several requests made before the next paint, so handlers
    // may ask more than once for one event.
    update();
}

void CCellControl::paintEvent(QPaintEvent* event)
{
    const int w = width();
    const int h = height();
    if (w <= 0 || h <= 0)
        return;
    // Drawn straight from the scene's last frame into the window's backing store, only where the
    // paint asks: Qt shows the window once every widget of the paint is drawn, so the screen never
    // shows a frame without its overlays, and no picture of the cell's own is made or touched.
    QPainter painter(this);
    // As a painter of an image starts, which the overlays were made for, not the widget's colours.
    painter.setPen(QPen());
    painter.setFont(QFont());
    painter.setBackground(Qt::white);
    const QRegion asked = event->region();
    // Local pointers keep the cell and its scene alive until the paint is done, even if the member
    // changes.
    const std::shared_ptr<Cell> cell = m_cell;
    const std::shared_ptr<VornDicomScene::SceneBase> scene = cell ? cell->GetScene() : nullptr;
    bool framed = false;
    // A frame the render thread had to give up says why in place of the picture.
    const QString renderProblem = scene ? QString::fromStdString(scene->GetRenderProblem()) : QString();
    if (cell && scene && cell->HasValidImage() && renderProblem.isEmpty())
        framed = scene->ReadFrame(w, h, [&](const unsigned char* frame) {
            if (!frame)
            {
                // With no frame to show, the asked area still has to be filled, because the window
                // is opaque and Qt erases nothing beforehand.
                painter.fillRect(asked.boundingRect(), Qt::black);
                return;
            }
            // The rows are w * 4 bytes apart, so a window 500 pixels wide has rows of 2000 bytes.
            // The image only wraps the scene's buffer and does not own it, so it must not outlive
            // this callback.
            const QImage shown(frame, w, h, w * 4, QImage::Format_RGB32); // read-only: no copy
            for (const QRect& part : asked)
                painter.drawImage(part.topLeft(), shown, part);
        });
    if (framed)
    {
        // Overlays get the whole window as their area, not just the asked part, so their layout
        // does not depend on what is being repainted; Qt clips the drawing to the asked region.
        const QRect client(0, 0, w, h);
        for (const auto& overlay : cell->GetOverlays())
        {
            if (!overlay)
                continue;
            // Saving and restoring around each overlay keeps its pen, font or transform from
            // leaking into the next one.
            painter.save();
            overlay->Draw(painter, client);
            painter.restore();
        }
        return;
    }
    // From here on there is no frame. The area turns black, and text is added for a render problem
    // or, failing that, for an image without pixel data; a cell with no image stays plain black.
    painter.fillRect(asked.boundingRect(), Qt::black);
    const auto image = cell ? cell->GetImage() : nullptr;
    if (!renderProblem.isEmpty())
    {
        painter.setFont(ReasonFont());
        painter.setPen(Qt::white);
        const QFontMetrics metrics(painter.font());
        // One text line centred by height: with h = 400 and a line height of 20 it starts at 190.
        // The text is cut 8 pixels short of the width, and std::max keeps the limit from going
        // negative in a very narrow window.
        const QRect line(0, (h - metrics.height()) / 2, w, metrics.height());
        painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop,
                         metrics.elidedText(renderProblem, Qt::ElideRight, std::max(0, w - 8)));
    }
    else if (image && !image->GetPixelData())
    {
        painter.setFont(UnsupportedFont());
        painter.setPen(Qt::white);
        // Pixels refused for want of memory are no image the viewer cannot read: the cell says so
        // and what they would take.
        const std::uint64_t refused = image->GetRefusedPixelBytes();
        const char* headline = refused > 0 ? kMemoryShortText : kUnsupportedText;
        const QFontMetrics metrics(painter.font());
        const QSize extent = metrics.size(Qt::TextSingleLine, headline);
        // A headline wider than the window gives a negative left edge, which still works: w = 100
        // and a width of 200 give left = -50, so the box keeps its centre at 50 and the shortened
        // text fits between 0 and 100.
        const int left = static_cast<int>((w - extent.width()) * 0.5);
        const int top = static_cast<int>((h - extent.height()) * 0.5);
        const QRect box(left, top, extent.width(), extent.height());
        painter.drawText(box, Qt::AlignCenter, metrics.elidedText(headline, Qt::ElideRight, std::max(0, w)));
        // Why this image has none, below: never a silent black picture.
        QStringList reasons;
        if (refused > 0)
            reasons << QString::fromStdString("Its pixels need " + QevDatapackage::MegabytesText(refused));
        if (!image->GetPixelDataProblem().empty())
            reasons << QString::fromStdString(image->GetPixelDataProblem());
        painter.setFont(ReasonFont());
        const QFontMetrics reasonMetrics(painter.font());
        // The reasons start half a line below the headline: top 190, headline height 24 and line
        // height 18 give 190 + 24 + 9 = 223, and a second reason goes to 241.
        int lineTop = top + extent.height() + reasonMetrics.height() / 2;
        for (const QString& reason : reasons)
        {
            const QRect line(0, lineTop, w, reasonMetrics.height());
            painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop,
                             reasonMetrics.elidedText(reason, Qt::ElideRight, std::max(0, w - 8)));
            lineTop += reasonMetrics.height();
        }
    }
}

void CCellControl::OnMessage(unsigned int message)
{
    if (message == WM_CELL_REDRAW)
        OnCellRedraw();
}

void CCellControl::OnCellRedraw()
{
    // Taken before the paint reads the frame: a frame finished after it posts again.
    if (const auto delegate = m_cell ? std::dynamic_pointer_cast<ImageDelegate>(m_cell->GetImageDelegate()) : nullptr)
        delegate->OnRedrawTaken();
    // The scroll bar is synced along with the repaint, since the new frame may belong to another
    // image. A parent that is not a CellPanel is simply passed over.
    Redraw();
    if (auto* panel = qobject_cast<CellPanel*>(parentWidget()))
        panel->SyncScrollBar();
}

void CCellControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const std::shared_ptr<Cell> cell = m_cell;
    const auto scene = cell ? cell->GetScene() : nullptr;
    if (!scene)
        return;
    int sceneWidth = 0, sceneHeight = 0;
    scene->GetSize(sceneWidth, sceneHeight);
    // An unchanged size stops here, which saves a needless resize and render.
    if (sceneWidth == width() && sceneHeight == height())
        return;
    scene->Resize(width(), height());
    // A bound cell renders the new size before the next paint, so no black frame shows between.
    if (cell->GetImageDelegate())
        scene->Render(true);
}

// ---- action forwarding ------------------------------------------------------------------------

std::shared_ptr<IAction> CCellControl::GetCurrentAction() const
{
    // Looked up afresh at each call, so changing m_currentKey is what switches the running action,
    // and replacing the cell's action for that key takes effect at once.
    return m_cell ? m_cell->GetAction(m_currentKey) : nullptr;
}

// The point is in window coordinates, while the size comes from the scene when there is one.
// Without a cell the window's own size is used; a cell without a scene leaves the size at the
// event's initial values.
CellMouseEvent CCellControl::MakeMouseEvent(const QPoint& point) const
{
    CellMouseEvent event;
    event.cell = m_cell;
    event.x = point.x();
    event.y = point.y();
    if (!m_cell)
    {
        event.width = width();
        event.height = height();
    }
    else if (const auto scene = m_cell->GetScene())
    {
        scene->GetSize(event.width, event.height);
    }
    return event;
}

// Depends only on the held flags, so they must be updated before this is called. Holding left and
// then pressing right gives MouseLeftRight, and letting go of left then gives MouseRight. Any
// combination with the middle button, or all three together, gives MouseNone.
int CCellControl::GetButtonKey() const
{
    if (m_leftHeld && m_rightHeld && !m_middleHeld)
        return MouseLeftRight;
    if (m_rightHeld && !m_leftHeld && !m_middleHeld)
        return MouseRight;
    if (m_leftHeld && !m_rightHeld && !m_middleHeld)
        return MouseLeft;
    if (m_middleHeld && !m_leftHeld && !m_rightHeld)
        return MouseMiddle;
    return MouseNone;
}

namespace
{
// Runs one call on an action and reports whether the action says it changed, which callers take as
// the need to repaint. A null action counts as unchanged, so callers can pass a lookup result
// directly.
template <typename Call>
bool Forward(const std::shared_ptr<IAction>& action, Call call)
{
    if (!action)
        return false;
    call(*action);
    return action->IsChanged();
}
} // namespace

// The Current methods reach the action under m_currentKey, so that key has to be set before they
// are called.
bool CCellControl::CurrentDown(const QPoint& point)
{
    const CellMouseEvent event = MakeMouseEvent(point);
    return Forward(GetCurrentAction(), [&](IAction& a) { a.OnMouseDown(event); });
}

bool CCellControl::CurrentMove(const QPoint& point)
{
    const CellMouseEvent event = MakeMouseEvent(point);
    return Forward(GetCurrentAction(), [&](IAction& a) { a.OnMouseMove(event); });
}

bool CCellControl::CurrentUp(const QPoint& point)
{
    const CellMouseEvent event = MakeMouseEvent(point);
    return Forward(GetCurrentAction(), [&](IAction& a) { a.OnMouseUp(event); });
}

bool CCellControl::CurrentDoubleClick(const QPoint& point)
{
    const CellMouseEvent event = MakeMouseEvent(point);
    return Forward(GetCurrentAction(), [&](IAction& a) { a.OnDoubleClick(event); });
}

// A leave has no meaningful position, so (0, 0) is only a filler; the same holds for LeftLeave and
// HoverLeave.
bool CCellControl::CurrentLeave()
{
    const CellMouseEvent event = MakeMouseEvent(QPoint(0, 0));
    return Forward(GetCurrentAction(), [&](IAction& a) { a.OnMouseLeave(event); });
}

// An idle action is left alone and reported as unchanged, unlike ResetLeftAction, which resets the
// left tool whether or not it is active.
bool CCellControl::ResetCurrentAction()
{
    const std::shared_ptr<IAction> action = GetCurrentAction();
    if (!action || !action->IsActive())
        return false;
    action->Reset();
    return action->IsChanged();
}

// The Left methods address the left-button tool whatever the current key is. They let that tool
// follow the mouse before any button has made it the running action.
bool CCellControl::LeftMove(const QPoint& point)
{
    const CellMouseEvent event = MakeMouseEvent(point);
    return Forward(m_cell ? m_cell->GetAction(MouseLeft) : nullptr, [&](IAction& a) { a.OnMouseMove(event); });
}

bool CCellControl::LeftLeave()
{
    const CellMouseEvent event = MakeMouseEvent(QPoint(0, 0));
    return Forward(m_cell ? m_cell->GetAction(MouseLeft) : nullptr, [&](IAction& a) { a.OnMouseLeave(event); });
}

bool CCellControl::ResetLeftAction()
{
    return Forward(m_cell ? m_cell->GetAction(MouseLeft) : nullptr, [](IAction& a) { a.Reset(); });
}

// The hover action has a key of its own and works beside the running tool, so it is told
// separately when to follow the mouse and when to leave.
bool CCellControl::HoverMove(const QPoint& point)
{
    const CellMouseEvent event = MakeMouseEvent(point);
    return Forward(m_cell ? m_cell->GetAction(MouseHover) : nullptr, [&](IAction& a) { a.OnMouseMove(event); });
}

bool CCellControl::HoverLeave()
{
    const CellMouseEvent event = MakeMouseEvent(QPoint(0, 0));
    return Forward(m_cell ? m_cell->GetAction(MouseHover) : nullptr, [&](IAction& a) { a.OnMouseLeave(event); });
}

// ---- buttons ----------------------------------------------------------------------------------
//
// Qt grabs the mouse for this window while a button is held, so drags that leave the window keep
// reporting here; a shape built click by click only needs moves inside the window.

void CCellControl::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    switch (event->button())
    {
    case Qt::LeftButton:
        std::fputs("CCellControl::OnLButtonDown\n", stdout);
        // The flag is set before OnButtonDown, because GetButtonKey reads it there to name the new
        // combination.
        m_leftHeld = true;
        break;
    case Qt::RightButton:
        m_rightHeld = true;
        break;
    case Qt::MiddleButton:
        m_middleHeld = true;
        break;
    default:
        return;
    }
    OnButtonDown(point);
    UpdateCursor();
}

void CCellControl::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    switch (event->button())
    {
    case Qt::LeftButton:
        // Cleared before OnButtonUp, so the key found there names the buttons still held, not the
        // one just released.
        m_leftHeld = false;
        break;
    case Qt::RightButton:
        m_rightHeld = false;
        break;
    case Qt::MiddleButton:
        m_middleHeld = false;
        break;
    default:
        return;
    }
    OnButtonUp(point);
    UpdateCursor();
}

void CCellControl::OnButtonDown(const QPoint& point)
{
    const std::shared_ptr<Cell> cell = m_cell;
    if (!cell)
        return;
    if (ICellFrame* frame = ICellFrame::Of(this))
        frame->SetActiveCellControl(this);
    if (m_cell != cell) // the frame rebound this window meanwhile
        return;

    // Taken before m_currentKey changes, so this is still the action of the previous button
    // combination.
    const std::shared_ptr<IAction> running = GetCurrentAction();
    const int key = GetButtonKey();
    bool changed = false;

    // A left press goes to the graphics first, unless a tool is in the middle of something.
    if (key == MouseLeft && (!running || !running->IsActive()) && cell->OnGraphicButtonDown(point.x(), point.y()))
    {
        // A graphic took the press. The idle tool gets a chance to reset, and clearing the key
        // keeps later moves of this drag away from it.
        changed = cell->GetSelectionInfo()->IsChanged();
        if (running)
            changed = ResetCurrentAction() || changed;
        m_currentKey = MouseNone;
    }
    else
    {
        const std::shared_ptr<IAction> action = cell->GetAction(key);
        if (!action)
        {
            // No action is assigned to this combination, so an unfinished tool is ended, not left
            // running under the old key.
            changed = ResetCurrentAction();
            m_currentKey = MouseNone;
        }
        else
        {
            // A different running tool is reset before the new one starts. Otherwise the left tool
            // is reset if another button takes over, since it may have been following the mouse
            // through LeftMove. When the running action is the left tool itself neither applies,
            // so a shape built click by click receives its next click undisturbed.
            const std::shared_ptr<IAction> left = cell->GetAction(MouseLeft);
            if (running && running != action)
                changed = ResetCurrentAction();
            else if (left && left != action)
                changed = ResetLeftAction();
            m_currentKey = key;
            // The call stands before the || so that an earlier change cannot skip it; the same
            // order is used wherever results are combined.
            changed = CurrentDown(point) || changed;
        }
    }
    if (changed)
        Redraw();
}

void CCellControl::OnButtonUp(const QPoint& point)
{
    const std::shared_ptr<Cell> cell = m_cell;
    if (!cell)
        return;
    const std::shared_ptr<IAction> running = GetCurrentAction();
    const int key = GetButtonKey();
    // The action for what is still held: with left and right down, releasing right makes this the
    // left-button action.
    const std::shared_ptr<IAction> next = cell->GetAction(key);
    bool changed = false;

    if (cell->OnGraphicButtonUp(point.x(), point.y()))
        changed = cell->GetSelectionInfo()->IsChanged();
    if (running)
    {
        // An idle action gets no release. The active state is read again below because OnMouseUp
        // may have finished the action.
        if (running->IsActive())
            changed = CurrentUp(point) || changed;
        if (running->IsActive()) // a shape built click by click goes on
        {
            if (changed)
                Redraw();
            // The key stays as it is, so the unfinished shape remains the running action although
            // no button is held.
            return;
        }
    }
    if (!next)
    {
        m_currentKey = MouseNone;
        if (changed)
            Redraw();
        return;
    }
    // Releasing one button of a chord starts the action of the button still held, at this point.
    m_currentKey = key;
    const bool down = CurrentDown(point);
    if (down || changed)
        Redraw();
}

void CCellControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Only the left button has a double click; the second press of a right or middle double
    // click does nothing, like the press it replaces.
    if (event->button() == Qt::LeftButton)
        OnLButtonDblClk(event->position().toPoint());
}

// Offers the double click to a tool first: an active one takes it outright, while an idle running
// tool or else the left tool keeps it only if it reports a change. If none does, the cell's
// maximized state is toggled. Qt sends this event in place of the second press, so m_leftHeld is
// not set here.
void CCellControl::OnLButtonDblClk(const QPoint& point)
{
    std::fputs("CCellControl::OnLButtonDblClk\n", stdout);
    const std::shared_ptr<Cell> cell = m_cell;
    if (!cell)
        return;
    const std::shared_ptr<IAction> running = GetCurrentAction();
    if (running && running->IsActive())
    {
        OnButtonDoubleClick(point);
        UpdateCursor();
        return;
    }
    if (running)
    {
        if (CurrentDoubleClick(point))
            return;
    }
    else if (const std::shared_ptr<IAction> left = cell->GetAction(MouseLeft))
    {
        left->OnDoubleClick(MakeMouseEvent(point));
        if (left->IsChanged())
            return;
    }
    // Maximizing needs a CellPanel as parent and a ViewerPanel above it; in any other nesting the
    // double click ends here without effect.
    auto* panel = qobject_cast<CellPanel*>(parentWidget());
    auto* viewer = panel ? qobject_cast<ViewerPanel*>(panel->parentWidget()) : nullptr;
    if (viewer)
        viewer->ToggleMaximize(this);
}

void CCellControl::OnButtonDoubleClick(const QPoint& point)
{
    const std::shared_ptr<Cell> cell = m_cell;
    if (!cell)
        return;
    const std::shared_ptr<IAction> running = GetCurrentAction();
    const int key = GetButtonKey();
    const std::shared_ptr<IAction> next = cell->GetAction(key);
    if (running && running->IsActive())
    {
        if (CurrentDoubleClick(point))
            Redraw();
    }
    else if (!next)
    {
        m_currentKey = MouseNone;
    }
    else
    {
        m_currentKey = key;
        if (CurrentDoubleClick(point))
            Redraw();
    }
}

// ---- moves, leave, wheel ----------------------------------------------------------------------

void CCellControl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    const std::shared_ptr<Cell> cell = m_cell;
    if (!cell)
    {
        UpdateCursor();
        return;
    }
    // An active tool has the mouse to itself, and graphics under the pointer are not asked until
    // it finishes.
    const std::shared_ptr<IAction> running = GetCurrentAction();
    if (running && running->IsActive())
    {
        if (CurrentMove(point))
            Redraw();
        else if (HoverLeave())
            Redraw();
    }
    else
    {
        // The tool that follows the mouse: the idle running action, else the left-button tool.
        const bool hasRunning = static_cast<bool>(running);
        if (cell->OnGraphicMouseMove(point.x(), point.y()))
        {
            // The graphic has the pointer, so the hover readout and the tool must both withdraw.
            // Each result is stored first, because calling them inside the condition could skip
            // the second.
            const bool hover = HoverLeave();
            const bool tool = hasRunning ? CurrentLeave() : LeftLeave();
            if (cell->GetSelectionInfo()->IsChanged() || hover || tool)
                Redraw();
        }
        else if (hasRunning ? CurrentMove(point) : LeftMove(point))
        {
            // The result is not needed, since the tool's own change already leads to a repaint.
            HoverLeave();
            Redraw();
        }
        else if (HoverMove(point))
        {
            Redraw();
        }
    }
    UpdateCursor();
}

void CCellControl::leaveEvent(QEvent*)
{
    if (!m_cell)
        return;
    if (GetCurrentAction())
    {
        if (CurrentLeave())
            Redraw();
        return;
    }
    // Both are called before the test, so a change in the left tool does not keep the hover action
    // from leaving.
    const bool left = LeftLeave();
    const bool hover = HoverLeave();
    if (left || hover)
        Redraw();
}

void CCellControl::wheelEvent(QWheelEvent* event)
{
    // Vertical turns only; touchpads send small steps that add up to whole notches.
    const int delta = event->angleDelta().y();
    if (!m_cell || delta == 0)
    {
        event->ignore();
        return;
    }
    // Accepting keeps the turn from going on to the parent widget. Even a turn that does not
    // complete a notch is passed down, where it activates the cell and refreshes the readout
    // without paging.
    event->accept();
    OnMouseWheel(m_wheel.Add(delta), event->position().toPoint());
}

void CCellControl::OnMouseWheel(int delta, const QPoint& point)
{
    const std::shared_ptr<Cell> cell = m_cell;
    if (ICellFrame* frame = ICellFrame::Of(this))
        frame->SetActiveCellControl(this);
    if (!cell || m_cell != cell)
        return;
    // Two notches away from the user give -2, so image index 10 becomes 8. The division drops any
    // part of a notch.
    const int steps = delta / -WheelAccumulator::kNotch; // away from the user pages back
    if (steps != 0)
    {
        const int count = cell->GetImageCount();
        const int index = cell->GetImageIndex() + steps;
        const std::shared_ptr<IAction> running = GetCurrentAction();
        // An unfinished shape is finished first when the page lands on another image.
        if (running && running->IsActive() && index > 0 && index < count)
            OnLButtonDblClk(point);
        ScrollToImage(index);
    }
    // The readout follows the new image.
    if (HoverMove(point))
        Redraw();
    UpdateCursor();
}

// Pages by acting as a wheel drag: the target index becomes a distance, which goes to the drag
// model's observers together with the page tool. Going from index 4 to 6 sends 2.0 in both
// components. Without a cell, a frame or a drag model nothing happens.
void CCellControl::ScrollToImage(int index)
{
    const std::shared_ptr<Cell> cell = m_cell;
    ICellFrame* frame = ICellFrame::Of(this);
    const auto control = frame ? frame->GetWorkFlowControl() : nullptr;
    const auto model = control ? control->GetModel(ModelDragMove) : nullptr;
    const auto dragModel = std::dynamic_pointer_cast<DragMoveModel>(model);
    if (!cell || !dragModel)
        return;
    const double delta = static_cast<double>(index) - cell->GetImageIndex();
    // The model is shared through the workflow control, so the cell and drag must be set before
    // the observers run, and the cell is cleared afterwards so the model does not keep it.
    dragModel->SetCell(cell);
    dragModel->SetDrag(VornDicomArithmetic::Vector2D(0.0, 0.0), VornDicomArithmetic::Vector2D(delta, delta), DragWheel);
    for (const auto& observer : dragModel->GetObservers())
        observer->Update(kToolPage);
    dragModel->ClearCell();
}

// ---- cursor, activity -------------------------------------------------------------------------

void CCellControl::UpdateCursor()
{
    // The first match wins: an active tool, a hovered graphic, an idle running tool, the left
    // tool, then the arrow. An active tool comes before the graphic so that its cursor does not
    // flicker as a drag crosses other shapes.
    int id = CursorTable::kArrowId;
    if (const std::shared_ptr<Cell> cell = m_cell)
    {
        const auto& selection = cell->GetSelectionInfo();
        const bool hovered = selection && selection->HasHoverGraphic();
        const std::shared_ptr<IAction> running = GetCurrentAction();
        if (running && running->IsActive())
            id = running->GetCursorId();
        else if (hovered)
            id = selection->GetCursorId();
        else if (running)
            id = running->GetCursorId();
        else if (const auto left = cell->GetAction(MouseLeft))
            id = left->GetCursorId();
    }
    setCursor(CursorTable::GetCursor(id));
}

// Returns whether the active state changed, not whether anything was repainted. Losing activity
// deselects the graphics in all the cell's overlays, and a repaint follows only if one of them was
// really selected.
bool CCellControl::SetActive(bool active)
{
    if (active == m_active)
        return false;
    m_active = active;
    if (active)
        return true;
    bool changed = false;
    if (m_cell)
        for (const auto& overlay : m_cell->GetOverlays())
            if (overlay)
                for (const auto& graphic : overlay->GetGraphics())
                    if (graphic && graphic->SetSelected(false))
                        changed = true;
    if (changed)
        Redraw();
    return true;
}

// ---- drop -------------------------------------------------------------------------------------

void CCellControl::dragEnterEvent(QDragEnterEvent* event)
{
    if (!m_dropTarget.OnDragEnter(event->mimeData()))
    {
        event->ignore(); // files and folders go on to the frame
        return;
    }
    // The action is set before a plain accept(); acceptProposedAction() would put the source's
    // proposed action back in place of the move.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void CCellControl::dragMoveEvent(QDragMoveEvent* event)
{
    // Asked again on each move, because Qt expects an answer for each position and not just on
    // entry.
    if (!m_dropTarget.OnDragOver(event->mimeData()))
    {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void CCellControl::dropEvent(QDropEvent* event)
{
    // The drop is carried out first and its result decides the answer, so the drag source is told
    // of a move only when the target took the data.
    if (m_dropTarget.OnDrop(event->mimeData()))
    {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    }
    else
    {
        event->ignore();
    }
}
