#pragma once

#include <QImage>
#include <QToolBar>

#include <functional>
#include <vector>

#include "cells/CommandIds.h"
#include "cells/CommandState.h"

class QMenu;
class QToolButton;
class QevMFCToolBarButton;
class ToolBarContent;

/// The frame's toolbar: dark, with the product picture (IDB_TOOLBAR_PICTURE) at its right end when
/// there is room, buttons cut from the 35 x 35 image strip (IDR_MAINFRAME) with the command's text
/// as tooltip, and a double click on its empty part right of the last button that asks for full
/// screen. The workflow control chooses the buttons (IWorkFlowControl::FillToolBar); the frame's
/// command rules enable and check the buttons and the drop-down items. UI thread only.
class CQevMFCToolBar : public QToolBar
{
    Q_OBJECT

public:
    static constexpr int kImageSize = 35;
    static constexpr int kPictureMargin = 5; ///< between the picture and the right edge

    /// Makes the drop-down menu of a menu button (owned by the given parent); null for none.
    using MenuProvider = std::function<QMenu*(unsigned int menuId, QWidget* parent)>;
    /// The state of a command as its update rule gives it.
    using CommandStateProvider = std::function<CommandState(CommandId)>;

    explicit CQevMFCToolBar(QWidget* parent = nullptr);

    /// The drop-down menus of later menu buttons; ShellMenus::Create when none was set.
    void SetMenuProvider(MenuProvider provider);
    /// Where the buttons and drop-down items get their state; without one all are enabled.
    void SetCommandStateProvider(CommandStateProvider provider);
    /// Asks the provider for every button's state (drop-down items are asked as their menu opens).
    void UpdateCommandStates();

    void RemoveAllButtons();
    /// A button with the picture of its command's row (CommandTable); a blank one without.
    QevMFCToolBarButton* InsertButton(unsigned int commandId);
    /// A button whose face sends `commandId` and whose arrow opens the menu of the same id.
    QevMFCToolBarButton* InsertMenuButton(unsigned int commandId);
    void InsertSeparator();
    /// Replaces every button by the entries, in order.
    void Fill(const ToolBarContent& content);

    /// The buttons in order (separators left out).
    std::vector<QevMFCToolBarButton*> GetButtons() const;
    /// The first button of that command; null when none.
    QevMFCToolBarButton* FindButton(unsigned int commandId) const;
    /// Where a popup of `size` opens under the button of the command, its left edge on the button's
    /// or (`centred`) its middle on the button's, in screen coordinates. Without that button: the
    /// window's area below its top 50 pixels.
    QRect PopupPlace(unsigned int commandId, const QSize& size, bool centred) const;
    /// The right edge of the last entry shown in the row (separators count), 0 without entries.
    int LastButtonRight() const;
    /// Where the picture is drawn at the present size; empty when it is not drawn (no room, or
    /// entries do not fit and the chevron stands in for them).
    QRect PictureRect() const;
    /// The chevron that shows the entries a narrow window has no room for; it is visible exactly
    /// while some do not fit, or while it holds the row unfolded. Null outside a main window's
    /// toolbar area.
    QToolButton* GetExtensionButton() const;
    /// Some entries do not fit in the row: they are reached through the chevron.
    bool IsOverflowing() const;
    /// The chevron was pressed: every entry shows, on as many rows as they need.
    bool IsUnfolded() const;
    /// One picture of the strip; a transparent one for an index outside it.
    QPixmap StripImage(int imageIndex) const;

signals:
    /// A button or a menu item sent its command.
    void CommandTriggered(unsigned int commandId);
    /// A double click on the empty part of the toolbar.
    void FullScreenToggleRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    /// A new width folds an unfolded row.
    void resizeEvent(QResizeEvent* event) override;
    /// Paints the chevron in the toolbar's colours; the style's own is hardly visible on them.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void AddButton(QevMFCToolBarButton* button);
    void UpdateMenuStates(QMenu& menu);

    QImage m_picture;
    QImage m_strip;
    MenuProvider m_menuProvider;
    CommandStateProvider m_stateProvider;
    std::vector<QevMFCToolBarButton*> m_buttons;
};
