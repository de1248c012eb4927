/*
 * Turns command ids into a row of buttons and sends their clicks, and those of their menus, out as
 * CommandTriggered. Fill empties the row and rebuilds it, with pictures cut from the strip and
 * texts from the string table. One state provider serves both buttons and menu items: buttons are
 * updated when they are added or on UpdateCommandStates, menu items as their menu opens. The
 * product picture, Qt's overflow chevron and the full screen double click all depend on where the
 * row ends, so that is measured from the live layout each time.
 */
#include "shell/QevMFCToolBar.h"

#include <QAction>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QResizeEvent>
#include <QToolButton>

#include "platform/ResourceUtility.h"
#include "shell/CommandTable.h"
#include "shell/QevMFCToolBarButton.h"
#include "shell/QevMFCToolBarMenuButton.h"
#include "shell/ShellMenus.h"
#include "shell/SkinColors.h"
#include "shell/StringTable.h"
#include "workflow/ToolBarContent.h"
#include "workflow/WorkFlowControlBase.h"

#include <algorithm>

namespace
{
// The workflow controls describe their buttons as data; this turns that into widgets.
void InstallToolBarWriter()
{
    // A function static runs its initializer once, so the writer is registered by the first
    // toolbar made and later ones skip it.
    static const bool installed = [] {
        WorkFlowControlBase::SetToolBarWriter(
            [](CQevMFCToolBar& toolBar, const ToolBarContent& content) { toolBar.Fill(content); });
        return true;
    }();
    (void)installed;
}

int ImageOf(unsigned int commandId)
{
    const CommandRow* row = CommandTable::Find(commandId);
    // StripImage turns -1 into a transparent picture, so a command without a row still gets a
    // button of normal size.
    return row ? row->image : -1;
}
} // namespace

CQevMFCToolBar::CQevMFCToolBar(QWidget* parent) : QToolBar(parent)
{
    InstallToolBarWriter();
    setObjectName("CQevMFCToolBar");
    setMovable(false);
    setFloatable(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setIconSize(QSize(kImageSize, kImageSize));
    setContentsMargins(1, 1, 1, 1);
    setMinimumHeight(QevMFCToolBarButton::kHeight + 4);
    setStyleSheet("QToolBar#CQevMFCToolBar { background: #404040; border: none; spacing: 1px; }"
                  "QToolBar#CQevMFCToolBar::separator { background: #5a5a5a; width: 1px; margin: 8px 4px; }");

    // The filter is what lets eventFilter paint the chevron and follow its showing and hiding.
    if (QToolButton* chevron = GetExtensionButton())
        chevron->installEventFilter(this);

    QImage picture;
    // Converted once here, since the premultiplied format is the quick one to blend at every
    // paint. If loading fails, m_picture stays null and PictureRect leaves it out.
    if (ResourceUtility::LoadPNG(IDB_TOOLBAR_PICTURE, picture) && !picture.isNull())
        m_picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage strip;
    if (ResourceUtility::LoadPNG(IDR_MAINFRAME, strip) && !strip.isNull())
        m_strip = strip.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void CQevMFCToolBar::SetMenuProvider(MenuProvider provider)
{
    m_menuProvider = std::move(provider);
}

void CQevMFCToolBar::SetCommandStateProvider(CommandStateProvider provider)
{
    m_stateProvider = std::move(provider);
    // Buttons already in the row take their state from the new provider at once.
    UpdateCommandStates();
}

void CQevMFCToolBar::UpdateCommandStates()
{
    if (!m_stateProvider)
        return;
    for (QevMFCToolBarButton* button : m_buttons)
        button->SetCommandState(m_stateProvider(button->GetCommandId()));
}

void CQevMFCToolBar::UpdateMenuStates(QMenu& menu)
{
    if (!m_stateProvider)
        return;
    for (QAction* action : menu.actions())
    {
        bool ok = false;
        const CommandId id = action->data().toUInt(&ok);
        // Entries that carry no command number, such as separators, keep the state they have.
        if (!ok || id == 0)
            continue;
        const CommandState state = m_stateProvider(id);
        action->setEnabled(state.enabled);
        action->setChecked(action->isCheckable() && state.checked);
    }
}

void CQevMFCToolBar::RemoveAllButtons()
{
    // Emptied before the widgets are deleted, so m_buttons holds no pointer to a dead button. The
    // loop below walks a copy of the action list, because removeAction changes the toolbar's own.
    m_buttons.clear();
    const QList<QAction*> entries = actions();
    for (QAction* entry : entries)
    {
        removeAction(entry);
        delete entry; // a widget action deletes its button with it
    }
}

QevMFCToolBarButton* CQevMFCToolBar::InsertButton(unsigned int commandId)
{
    const int image = ImageOf(commandId);
    auto* button = new QevMFCToolBarButton(commandId, image, StripImage(image), this);
    AddButton(button);
    return button;
}

QevMFCToolBarButton* CQevMFCToolBar::InsertMenuButton(unsigned int commandId)
{
    QMenu* menu = m_menuProvider ? m_menuProvider(commandId, this) : ShellMenus::Create(commandId, this);
    const CommandRow* row = CommandTable::Find(commandId);
    // A command whose row is of kind Popup has no action of its own, and the button is told so.
    const bool popupOnly = row && row->kind == CommandKind::Popup;
    const int image = ImageOf(commandId);
    auto* button = new QevMFCToolBarMenuButton(commandId, image, StripImage(image), menu, popupOnly, this);
    if (menu)
    {
        // The rules run just before the items show.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateMenuStates(*menu); });
        // An item sends the number stored in its data, by the same signal as a button click. Items
        // without a number, or with 0, send nothing.
        connect(menu, &QMenu::triggered, this, [this](QAction* action) {
            bool ok = false;
            const unsigned int id = action->data().toUInt(&ok);
            if (ok && id != 0)
                emit CommandTriggered(id);
        });
    }
    AddButton(button);
    return button;
}

void CQevMFCToolBar::InsertSeparator()
{
    addSeparator();
}

// Common end of both insert methods. The order of m_buttons is the order in the row, which
// FindButton relies on to return the first match.
void CQevMFCToolBar::AddButton(QevMFCToolBarButton* button)
{
    const CommandId id = button->GetCommandId();
    button->setToolTip(StringTable::Load(id));
    const CommandRow* row = CommandTable::Find(id);
    // Kinds other than Action and Popup can show a check; a command without a row cannot. This has
    // to precede SetCommandState below, which checks a button only if it is checkable.
    button->setCheckable(row && row->kind != CommandKind::Action && row->kind != CommandKind::Popup);
    connect(button, &QToolButton::clicked, this, [this, id] { emit CommandTriggered(id); });
    addWidget(button);
    m_buttons.push_back(button);
    if (m_stateProvider)
        button->SetCommandState(m_stateProvider(id));
}

void CQevMFCToolBar::Fill(const ToolBarContent& content)
{
    RemoveAllButtons();
    for (const ToolBarItem& item : content.GetItems())
    {
        switch (item.kind)
        {
        case ToolBarItem::Button: InsertButton(item.commandId); break;
        case ToolBarItem::MenuButton: InsertMenuButton(item.commandId); break;
        case ToolBarItem::Separator: InsertSeparator(); break;
        }
    }
    update();
}

std::vector<QevMFCToolBarButton*> CQevMFCToolBar::GetButtons() const
{
    return m_buttons;
}

QevMFCToolBarButton* CQevMFCToolBar::FindButton(unsigned int commandId) const
{
    for (QevMFCToolBarButton* button : m_buttons)
        if (button->GetCommandId() == commandId)
            return button;
    return nullptr;
}

QRect CQevMFCToolBar::PopupPlace(unsigned int commandId, const QSize& size, bool centred) const
{
    if (const QevMFCToolBarButton* button = FindButton(commandId))
    {
        const QRect face = button->rect();
        // For a button 40 wide and a popup 100 wide this gives 20 - 50 = -30, so the popup starts
        // 30 pixels left of the button and their middles meet.
        const int left = centred ? (face.left() + face.right() + 1) / 2 - size.width() / 2 : 0;
        return QRect(button->mapToGlobal(QPoint(left, face.height())), size);
    }
    constexpr int kTop = 50;
    const QWidget* frame = window();
    // This fallback takes the window's size instead of the one asked for; the maximum keeps the
    // height from going negative in a window lower than 50 pixels.
    return QRect(frame->mapToGlobal(QPoint(0, kTop)), QSize(frame->width(), std::max(0, frame->height() - kTop)));
}

int CQevMFCToolBar::LastButtonRight() const
{
    // Entries that do not fit are hidden by the layout; the row ends at the last one shown.
    int right = 0;
    for (QAction* entry : actions())
    {
        const QWidget* widget = widgetForAction(entry);
        const QRect place = actionGeometry(entry);
        // Qt also counts widgets as not visible while their toolbar or window is hidden, so
        // buttons add nothing to the result then.
        if (widget && !widget->isVisible())
            continue;
        if (place.isValid())
            right = std::max(right, place.x() + place.width());
    }
    return right;
}

QToolButton* CQevMFCToolBar::GetExtensionButton() const
{
    // Qt offers no public access to this button, so it is looked up by the object name Qt gives
    // it. Callers must cope with null.
    return findChild<QToolButton*>("qt_toolbar_ext_button", Qt::FindDirectChildrenOnly);
}

bool CQevMFCToolBar::IsOverflowing() const
{
    const QToolButton* chevron = GetExtensionButton();
    return chevron && chevron->isVisible();
}

bool CQevMFCToolBar::IsUnfolded() const
{
    const QToolButton* chevron = GetExtensionButton();
    return chevron && chevron->isChecked();
}

QRect CQevMFCToolBar::PictureRect() const
{
    // An empty row shows no picture either, however wide it is.
    if (m_picture.isNull() || m_buttons.empty() || IsOverflowing())
        return QRect();
    const QSize size = m_picture.size();
    if (width() < LastButtonRight() + size.width())
        return QRect();
    return QRect(width() - size.width() - kPictureMargin, (height() - size.height()) / 2, size.width(), size.height());
}

QPixmap CQevMFCToolBar::StripImage(int imageIndex) const
{
    // A strip 350 wide holds indexes 0 to 9: for 9, (9 + 1) * 35 = 350 still fits, while 10 needs
    // 385 and gets the transparent picture. Index 2 is cut from x = 70.
    if (m_strip.isNull() || imageIndex < 0 || (imageIndex + 1) * kImageSize > m_strip.width())
    {
        QPixmap empty(kImageSize, kImageSize);
        empty.fill(Qt::transparent);
        return empty;
    }
    return QPixmap::fromImage(m_strip.copy(imageIndex * kImageSize, 0, kImageSize, kImageSize));
}

void CQevMFCToolBar::resizeEvent(QResizeEvent* event)
{
    QToolBar::resizeEvent(event);
    // Left unfolded once the window is wide again, the row kept a chevron that stood for nothing
    // and lost the picture: the chevron folds it as soon as the width changes, and the row shows
    // what fits, with the chevron only when something does not. Folding changes the geometry,
    // so it waits until this resize is over.
    if (event->size().width() != event->oldSize().width() && IsUnfolded())
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Checked again because the call is queued: by the time it runs the row may
                // already be folded. With the toolbar as context object, Qt drops the call if the
                // toolbar is destroyed first.
                if (QToolButton* chevron = GetExtensionButton(); chevron && chevron->isChecked())
                {
                    chevron->click();
                    // The fold left the geometry as it was, so nothing laid the row out again.
                    layout()->invalidate();
                    // activate() does its work only on a layout marked invalid, hence the
                    // invalidate() before it.
                    layout()->activate();
                }
            },
            Qt::QueuedConnection);
}

void CQevMFCToolBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), SkinColors::ToolBarBackground);
    const QRect picture = PictureRect();
    if (!picture.isEmpty())
        painter.drawImage(picture.topLeft(), m_picture);
}

bool CQevMFCToolBar::eventFilter(QObject* watched, QEvent* event)
{
    // May be null, but a watched object is not, so without a chevron each event goes to the base
    // class.
    QToolButton* chevron = GetExtensionButton();
    // The picture stands where the chevron would: it comes and goes with it.
    if (watched == chevron && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        update();
    // Show and Hide go on to the base class after the update; the chevron's Paint alone is handled
    // here.
    if (watched != chevron || event->type() != QEvent::Paint)
        return QToolBar::eventFilter(watched, event);
    QPainter painter(chevron);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(chevron->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.fillRect(chevron->rect(), SkinColors::ToolBarBackground);
    if (chevron->isDown() || chevron->isChecked() || chevron->underMouse())
    {
        painter.setPen(QPen(SkinColors::Highlight, 1));
        painter.drawRoundedRect(area.adjusted(0, 1, 0, -2), 2.5, 2.5);
    }
    // Two bright arrow heads pointing the way the row goes on.
    painter.setPen(QPen(QColor(220, 220, 220), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF centre = area.center();
    // The heads span -4 to -1 and 0 to 3 around the centre, which leaves one pixel between them.
    for (const double dx : {-2.5, 1.5})
        painter.drawPolyline(
            QPolygonF({centre + QPointF(dx - 1.5, -4), centre + QPointF(dx + 1.5, 0), centre + QPointF(dx - 1.5, 4)}));
    // Returning true stops the chevron's own paint event, which would draw the style's look over
    // this.
    return true;
}

void CQevMFCToolBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    // On or between the buttons a double click means nothing at all.
    if (!m_buttons.empty() && event->position().x() < LastButtonRight())
        return;
    emit FullScreenToggleRequested();
    QToolBar::mouseDoubleClickEvent(event);
}
