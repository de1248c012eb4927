// The keyboard after a window of the viewer closes: the window that opened it has it again.
// Without a window manager nothing else moves it, and the next keys were lost until a click.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "cells/CommandIds.h"
#include "dicomdata/testsupport/TemporaryFolder.h"
#include "dicomdata/testsupport/TestImages.h"
#include "shell/MainFrm.h"
#include "shell/ShowTagDialog.h"
#include "shell/VornDicomViewer.h"
#include "shell/tests/LoadingTestSupport.h"
#include "shell/tests/ShellTestSupport.h"

#include <string>

using LoadingTest::WaitFor;
using ShellTest::QuietViewerApp;

namespace
{

// Activation may only take effect once events are processed, so the request is followed by a wait.
// The result is false if the window did not become active in time.
bool Activate(QWidget* window)
{
    window->activateWindow();
    return WaitFor([window] { return QApplication::activeWindow() == window; });
}

// Runs a modal window's command in `from`; once the window is up and has the keyboard, it is
// closed with Escape, as its user would. False when no modal window came up.
bool OpenAndEscapeModal(CMainFrame* from, CommandId command)
{
    // Stays false when no modal window appears, and also when one appears but never becomes the
    // active window.
    bool escaped = false;
    // Queued before the command runs, because a modal command does not return until its window
    // closes. The timer then fires inside that window's own event loop, the only place from which
    // it can be closed here.
    QTimer::singleShot(0, [&escaped] {
        if (!WaitFor([] { return QApplication::activeModalWidget() != nullptr; }))
            return;
        QWidget* modal = QApplication::activeModalWidget();
        escaped = WaitFor([modal] { return QApplication::activeWindow() == modal; });
        // Sent even if the window never became active, since ExecuteCommand below would otherwise
        // stay blocked in the modal loop.
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    from->ExecuteCommand(command);
    return escaped;
}

} // namespace

// Each case goes through the same steps: load the folder, make the opener active, open the window,
// see it take the keyboard, close it, and expect the opener to be active again.
TEST(KeyboardHandBack, EveryWindowGivesTheKeyboardBackToTheWindowThatOpenedItAsItCloses)
{
    KastorinTest::TemporaryFolder folder;
    KastorinTest::ImageRecipe recipe;
    recipe.rows = recipe.columns = 16;
    KastorinTest::WriteSlices(recipe, 5, 2.0, folder.Path());

    enum class Window
    {
        Cascade,
        ThreeD,
        About,
        UserFeedback,
        OpenMultiSeries,
        TagList
    };
    const struct
    {
        const char* name;
        Window window;
        bool fromCascade; // opened from a cascade window rather than the main window
    } cases[] = {
        {"cascade window", Window::Cascade, false},
        {"3D window", Window::ThreeD, false},
        {"About", Window::About, false},
        {"User Feedback", Window::UserFeedback, false},
        {"Open Multiple Series", Window::OpenMultiSeries, false},
        {"tag list", Window::TagList, false},
        {"About from a cascade window", Window::About, true},
        {"tag list of a cascade window", Window::TagList, true},
        {"3D window from a cascade window", Window::ThreeD, true},
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        // A new application for each case, so the list of extra frames starts empty and the counts
        // waited for below hold.
        QuietViewerApp app;
        // QPointer turns null when its window is deleted, so a frame that closes and goes away
        // leaves no dangling pointer behind.
        QPointer<CMainFrame> main = LoadingTest::StartWith(app, folder.Path());
        ASSERT_TRUE(main);
        QPointer<CMainFrame> opener = main;
        if (entry.fromCascade)
        {
            ASSERT_TRUE(main->ExecuteCommand(ID_OPEN_CASCADE_WINDOW));
            ASSERT_TRUE(WaitFor([&app] { return app.GetExtraFrames().size() == 1u; }));
            opener = app.GetExtraFrames().front();
        }
        // The opener must hold the keyboard first, or there would be nothing to hand back to it.
        ASSERT_TRUE(Activate(opener));

        switch (entry.window)
        {
        case Window::Cascade:
        case Window::ThreeD:
        {
            // The count is 0 when the main window opens the frame and 1 when a cascade window
            // does. The 3D window opened from a cascade window is therefore awaited as the second
            // frame and taken from the back of the list.
            const std::size_t before = app.GetExtraFrames().size();
            ASSERT_TRUE(opener->ExecuteCommand(entry.window == Window::ThreeD ? ID_OPEN_3D_WINDOW
                                                                               : ID_OPEN_CASCADE_WINDOW));
            ASSERT_TRUE(WaitFor([&] { return app.GetExtraFrames().size() == before + 1; }));
            QPointer<CMainFrame> opened = app.GetExtraFrames().back();
            // Closing the frame before it had become active would leave the opener active
            // throughout, and the final check would pass without any handing back.
            ASSERT_TRUE(WaitFor([opened] { return QApplication::activeWindow() == opened; }));
            opened->close();
            break;
        }
        case Window::About:
            ASSERT_TRUE(OpenAndEscapeModal(opener, ID_APP_ABOUT));
            break;
        case Window::UserFeedback:
            ASSERT_TRUE(OpenAndEscapeModal(opener, ID_USER_FEEDBACK));
            break;
        case Window::OpenMultiSeries:
            ASSERT_TRUE(OpenAndEscapeModal(opener, ID_OPEN_MULTI_SERIES));
            break;
        case Window::TagList:
        {
            // This dialog is returned to the caller while still open, so it can be driven
            // directly, without the timer the modal windows need.
            QPointer<CShowTagDialog> list = opener->OnShowDicomTags();
            ASSERT_TRUE(list);
            ASSERT_TRUE(WaitFor([list] { return QApplication::activeWindow() == list; }));
            // The key goes to the table inside the dialog, so Escape has to close the dialog from
            // there too.
            QTest::keyClick(list->GetTagList(), Qt::Key_Escape);
            break;
        }
        }
        EXPECT_TRUE(WaitFor([&opener] { return QApplication::activeWindow() == opener; }))
            << "the keyboard is with "
            << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString() : "no window");
    }
}
