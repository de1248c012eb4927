/*
 * Tests of the custom-drawn toolbar, its buttons, the status bar and the picture button. Layout
 * and state rules are checked through functions that return plain rectangles or states where there
 * are such functions, and otherwise by grabbing a widget and comparing single pixels. Toolbar
 * tests share a small window whose buttons are put in by a workflow control, and the enter and
 * leave helpers stand in for a real mouse. Expected colours and distances are written out as
 * numbers, so a change of look has to be made here too.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "platform/ResourceUtility.h"
#include "shell/MyButton.h"
#include "shell/QevMFCStatusBar.h"
#include "shell/QevMFCToolBar.h"
#include "shell/QevMFCToolBarButton.h"
#include "shell/QevMFCToolBarMenuButton.h"
#include "workflow/testsupport/TestControl.h"

#include <memory>
#include <vector>

namespace
{
// sendEvent delivers at once, so the hover state can be read as soon as this returns. The point
// (2, 2) only has to lie inside the widget.
void SendEnter(QWidget* widget)
{
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(widget, &enter);
}

void SendLeave(QWidget* widget)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

// A toolbar filled by a workflow control, inside a window of the given width.
struct ToolBarWindow
{
    explicit ToolBarWindow(int width)
    {
        // The control is initialised before it fills the bar. The window owns the toolbar as its
        // child and control is the last member, so on destruction the control's pointer is
        // released first and the toolbar goes with the window.
        control = std::make_shared<KastorinTest::TestControl>();
        control->Init();
        toolBar = new CQevMFCToolBar(&window);
        control->FillToolBar(*toolBar);
        window.resize(width, 60);
        toolBar->setGeometry(0, 0, width, 45);
        window.show();
        // Lets the show and layout events run, so that button positions are settled before a test
        // measures them.
        QCoreApplication::processEvents();
    }

    QWidget window;
    CQevMFCToolBar* toolBar;
    std::shared_ptr<KastorinTest::TestControl> control;
};
} // namespace

TEST(QevMFCToolBarTest, WorkflowControlChoosesTheButtonsWithPromptsAsTooltips)
{
    ToolBarWindow fixture(900);
    const std::vector<QevMFCToolBarButton*> buttons = fixture.toolBar->GetButtons();
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0]->GetCommandId(), 200u);
    EXPECT_NE(dynamic_cast<QevMFCToolBarMenuButton*>(buttons[0]), nullptr);
    EXPECT_EQ(buttons[1]->GetCommandId(), 2000u);
    EXPECT_EQ(buttons[1]->GetImageIndex(), 4);
    EXPECT_EQ(buttons[0]->toolTip(), "Open Dicom Folders(Ctrl + O)");
    EXPECT_EQ(buttons[2]->toolTip(), "Zoom");
    EXPECT_EQ(fixture.toolBar->actions().size(), 4); // with the separator

    // The face and the drop-down items send their command ids.
    QSignalSpy commands(fixture.toolBar, &CQevMFCToolBar::CommandTriggered);
    buttons[2]->click();
    QMenu* menu = buttons[0]->menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 6); // four opens, a separator, Exit
    menu->actions()[2]->trigger();
    ASSERT_EQ(commands.size(), 2);
    EXPECT_EQ(commands[0][0].toUInt(), 2001u);
    EXPECT_EQ(commands[1][0].toUInt(), 223u);

    // Filling again replaces every entry.
    fixture.control->FillToolBar(*fixture.toolBar);
    EXPECT_EQ(fixture.toolBar->GetButtons().size(), 3u);
    EXPECT_EQ(fixture.toolBar->actions().size(), 4);
}

TEST(QevMFCToolBarTest, APopupOpensUnderItsButtonOrBelowTheTopOfTheWindow)
{
    ToolBarWindow fixture(900);
    const QevMFCToolBarButton* zoom = fixture.toolBar->FindButton(ToolZoom);
    ASSERT_NE(zoom, nullptr);
    const QSize size(240, 30);
    const QPoint under = zoom->mapToGlobal(QPoint(0, zoom->height()));
    EXPECT_EQ(fixture.toolBar->PopupPlace(ToolZoom, size, false), QRect(under, size));
    // Centred: the middle of the popup on the middle of the button.
    const int middle = (zoom->width() + 1) / 2;
    EXPECT_EQ(fixture.toolBar->PopupPlace(ToolZoom, size, true),
              QRect(zoom->mapToGlobal(QPoint(middle - 120, zoom->height())), size));
    // Without its button: the window's area below its top 50 pixels.
    EXPECT_EQ(fixture.toolBar->PopupPlace(ID_BLEND_RATIO, size, true),
              QRect(fixture.window.mapToGlobal(QPoint(0, 50)), QSize(900, 10)));
}

TEST(QevMFCToolBarTest, PictureSitsFivePixelsFromTheRightWhenThereIsRoom)
{
    QImage picture;
    ASSERT_TRUE(ResourceUtility::LoadPNG(139, picture));
    {
        ToolBarWindow wide(900);
        const QRect place = wide.toolBar->PictureRect();
        EXPECT_EQ(place.size(), picture.size());
        EXPECT_EQ(place.x(), 900 - picture.width() - 5);
        EXPECT_EQ(place.y(), (wide.toolBar->height() - picture.height()) / 2);
        // Painted there: the picture's own pixels show over the dark background.
        const QImage shot = wide.toolBar->grab().toImage();
        // One row through the picture's middle is enough: any pixel there that is not background
        // grey proves that something was painted.
        int differing = 0;
        for (int x = place.left(); x <= place.right(); ++x)
            differing += shot.pixelColor(x, place.center().y()) != QColor(64, 64, 64);
        EXPECT_GT(differing, 0);
    }
    {
        ToolBarWindow fixture(900);
        // One pixel too narrow for the picture even without its gap of five, so the rectangle must
        // come back empty rather than overlap the last button.
        const int narrow = fixture.toolBar->LastButtonRight() + picture.width() - 1;
        fixture.toolBar->setGeometry(0, 0, narrow, 45);
        EXPECT_TRUE(fixture.toolBar->PictureRect().isEmpty());
    }
}

TEST(QevMFCToolBarTest, DoubleClickTogglesFullScreenOnlyRightOfTheButtons)
{
    ToolBarWindow fixture(900);
    QSignalSpy toggles(fixture.toolBar, &CQevMFCToolBar::FullScreenToggleRequested);
    const int lastRight = fixture.toolBar->LastButtonRight();
    ASSERT_GT(lastRight, 0);
    // The event is sent to the toolbar itself, whatever child lies at that point, so only the
    // horizontal position decides.
    QTest::mouseDClick(fixture.toolBar, Qt::LeftButton, Qt::NoModifier, QPoint(lastRight + 30, 20));
    EXPECT_EQ(toggles.size(), 1);
    // On the separator, left of the last button: nothing at all.
    QTest::mouseDClick(fixture.toolBar, Qt::LeftButton, Qt::NoModifier, QPoint(lastRight - 1, 20));
    EXPECT_EQ(toggles.size(), 1);
}

TEST(QevMFCToolBarButtonTest, DrawStates)
{
    struct Case
    {
        bool enabled, pressed, checked, highlighted;
        QevMFCToolBarButton::DrawState state;
    };
    // Fields run enabled, pressed, checked, highlighted. Disabled outranks the rest; pressed
    // counts only while the pointer is still on the button, and then outranks checked.
    const Case cases[] = {
        {false, true, true, true, QevMFCToolBarButton::StateDisabled},
        {true, true, false, true, QevMFCToolBarButton::StatePressed},
        {true, true, true, true, QevMFCToolBarButton::StatePressed},
        {true, true, false, false, QevMFCToolBarButton::StateNormal}, // pressed, then moved off
        {true, false, true, false, QevMFCToolBarButton::StateChecked},
        {true, false, true, true, QevMFCToolBarButton::StateCheckedHighlighted},
        {true, false, false, true, QevMFCToolBarButton::StateHighlighted},
        {true, false, false, false, QevMFCToolBarButton::StateNormal},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QevMFCToolBarButton::ComputeState(c.enabled, c.pressed, c.checked, c.highlighted), c.state)
            << c.enabled << c.pressed << c.checked << c.highlighted;
}

TEST(QevMFCToolBarButtonTest, CheckedButtonHasTheBlueOutline)
{
    // A transparent picture leaves the button's own drawing uncovered, so the pixel in row 1 shows
    // the outline or its absence.
    QPixmap empty(35, 35);
    empty.fill(Qt::transparent);
    QevMFCToolBarButton button(2000, 4, empty);
    button.resize(QevMFCToolBarButton::kWidth, QevMFCToolBarButton::kHeight);
    button.setCheckable(true);
    const QColor middleOfTop = button.grab().toImage().pixelColor(button.width() / 2, 1);
    EXPECT_NE(middleOfTop, QColor(77, 165, 255));
    button.setChecked(true);
    EXPECT_EQ(button.grab().toImage().pixelColor(button.width() / 2, 1), QColor(77, 165, 255));
}

TEST(CQevMFCStatusBarTest, PanesShareTheWidthAndTheLastIsAsWideAsItsText)
{
    // Layout table: client, panes, last text width -> rectangles (left, width).
    const QRect client(0, 0, 610, 22);
    const std::vector<QRect> one = CQevMFCStatusBar::ComputePaneRects(client, 1, 0);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], QRect(5, 0, 600, 22));
    const std::vector<QRect> three = CQevMFCStatusBar::ComputePaneRects(client, 3, 0);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[1], QRect(205, 0, 200, 22));
    EXPECT_EQ(three[2], QRect(405, 0, 200, 22));
    // The last pane shrinks to its text and stays at the right edge, 605 - 150 = 455. The first
    // keeps its equal share of 300, so 305 to 455 stays empty.
    const std::vector<QRect> withText = CQevMFCStatusBar::ComputePaneRects(client, 2, 150);
    EXPECT_EQ(withText[0], QRect(5, 0, 300, 22));
    EXPECT_EQ(withText[1], QRect(455, 0, 150, 22));
    EXPECT_TRUE(CQevMFCStatusBar::ComputePaneRects(client, 0, 0).empty());

    // The bar itself, with the version text in the last pane.
    CQevMFCStatusBar bar;
    bar.SetIndicators(2);
    bar.SetPaneText(0, "Ready");
    bar.SetPaneText(1, "KASTORIN, Version R001.0.0.2");
    bar.resize(700, bar.height());
    const QRect last = bar.GetPaneRect(1);
    // Added up because QRect::right() is one less than the left edge plus the width.
    EXPECT_EQ(last.x() + last.width(), 700 - 5);
    EXPECT_EQ(last.width(), bar.fontMetrics().horizontalAdvance("KASTORIN, Version R001.0.0.2"));
    EXPECT_EQ(bar.GetPaneRect(0).x(), 5);
    EXPECT_FALSE(bar.isSizeGripEnabled());
    EXPECT_EQ(bar.GetPaneText(0), "Ready");
    // A pane number past the end gives an empty text.
    EXPECT_EQ(bar.GetPaneText(7), "");

    // Grey where no text is.
    EXPECT_EQ(bar.grab().toImage().pixelColor(2, 2), QColor(112, 112, 112));
}

TEST(CMyButtonTest, ShowsTheDialogBackgroundBehindAHalfTransparentPictureAndLightsUp)
{
    QWidget dialog;
    dialog.resize(720, 540);
    CMyButton wide(&dialog);
    // Both ids are set before LoadImage, which also places the button and returns false when the
    // picture cannot be loaded, as for 9999 below.
    wide.SetImageId(143);
    wide.SetBackgroundId(140);
    ASSERT_TRUE(wide.LoadImage(288, 131, 190, 190));
    EXPECT_EQ(wide.geometry(), QRect(288, 131, 190, 190));
    CMyButton small(&dialog);
    small.SetImageId(147);
    small.SetBackgroundId(140);
    ASSERT_TRUE(small.LoadImage(26, 470, 14, 14));
    CMyButton missing(&dialog);
    missing.SetImageId(9999);
    missing.SetBackgroundId(140);
    EXPECT_FALSE(missing.LoadImage(0, 0, 20, 20));

    QImage background;
    ASSERT_TRUE(ResourceUtility::LoadPNG(140, background));
    QImage picture;
    ASSERT_TRUE(ResourceUtility::LoadPNG(143, picture));

    // The tile's corner is transparent: the dialog's own picture shows there.
    const QImage idle = wide.grab().toImage();
    EXPECT_EQ(idle.pixelColor(0, 0).rgb(), background.pixelColor(288, 131).rgb());
    // An opaque pixel of the picture is blended at alpha 128 over the background.
    const QPoint inside(95, 95);
    const QColor source = picture.pixelColor(inside);
    // The blend worked out below holds only for a fully opaque source pixel.
    ASSERT_EQ(source.alpha(), 255);
    const QColor behind = background.pixelColor(288 + inside.x(), 131 + inside.y());
    const QColor blended = idle.pixelColor(inside);
    // With source 200 and background 50 this gives (25600 + 6350) / 255 = 125; the tolerance of 2
    // allows for rounding.
    EXPECT_NEAR(blended.red(), (source.red() * 128 + behind.red() * 127) / 255, 2);
    EXPECT_NEAR(blended.green(), (source.green() * 128 + behind.green() * 127) / 255, 2);

    SendEnter(&wide);
    EXPECT_TRUE(wide.IsHovered());
    const QImage lit = wide.grab().toImage();
    // While hovered the picture is drawn at full strength, so the background no longer shows
    // through its opaque pixels.
    EXPECT_EQ(lit.pixelColor(inside).rgb(), source.rgb());
    EXPECT_EQ(lit.pixelColor(0, 50), QColor(77, 165, 255)); // the frame of a wide button
    SendLeave(&wide);
    EXPECT_FALSE(wide.IsHovered());
    EXPECT_NE(wide.grab().toImage().pixelColor(0, 50), QColor(77, 165, 255));

    SendEnter(&small);
    EXPECT_NE(small.grab().toImage().pixelColor(0, 7), QColor(77, 165, 255)); // 14 px: no frame
    small.setEnabled(false);
    // The leave clears the hover from before the button was disabled; otherwise the last check
    // could not tell an old state from a new one.
    SendLeave(&small);
    SendEnter(&small);
    EXPECT_FALSE(small.IsHovered()); // a disabled button does not light up
}
