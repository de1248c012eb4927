// The window's dialog commands: the tag list (Ctrl+H), the layout picker (Split Viewport),
// Open Multi Series (Ctrl+M), User Feedback and the application's About.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "cells/CCellControl.h"
#include "cells/CellPanel.h"
#include "cells/ViewerPanel.h"
#include "dicomdata/records/QevDicomImage.h"
#include "dicomdata/records/QevDicomPackage.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "shell/AboutDlg.h"
#include "shell/CommandTable.h"
#include "shell/MainFrm.h"
#include "shell/QevMFCToolBar.h"
#include "shell/QevMFCToolBarButton.h"
#include "shell/ShowTagDialog.h"
#include "shell/TagListModel.h"
#include "shell/UserDefineLayout.h"
#include "shell/UserFeedbackDlg.h"
#include "shell/tests/LoadingTestSupport.h"

#include <memory>
#include <string>
#include <vector>

using namespace LoadingTest;

namespace
{

struct Window
{
    Window()
    {
        EXPECT_TRUE(app.Start());
        frame = app.Main();
    }

    SeriesPtr AddSeries(const std::string& suffix, int images = 1)
    {
        ImageRecipe recipe = StudyImage();
        recipe.seriesUID += "." + suffix;
        recipe.seriesDescription = "Series " + suffix;
        app.GetDicomPackage()->AddImages(MakeImages(recipe, 1, images), nullptr);
        return app.GetDicomPackage()->FindSeries(recipe.seriesUID);
    }
    QAction* Accelerator(const QKeySequence& key) const
    {
        for (QAction* action : frame->actions())
        {
            if (action->shortcuts().contains(key))
                return action;
        }
        return nullptr;
    }
    std::vector<std::shared_ptr<Cell>> PanelCells() const
    {
        std::vector<std::shared_ptr<Cell>> cells;
        for (CellPanel* panel : frame->GetViewerPanel()->GetCellPanels())
            cells.push_back(panel->GetCellControl()->GetCell());
        return cells;
    }

    LoadingApp app;
    CMainFrame* frame = nullptr;
};

/// Runs `command` and answers the modal window it opens by closing it; the window's class name
/// and, for a message box, its text.
struct ModalSeen
{
    QString className;
    QString text;
};
ModalSeen CloseModalOf(const std::function<void()>& command)
{
    ModalSeen seen;
    QTimer::singleShot(0, [&seen] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        seen.className = modal->metaObject()->className();
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            seen.text = box->text();
        modal->close();
    });
    command();
    return seen;
}

TEST(FrameDialogCommandTest, CtrlHWithoutAnImageDoesNothingWithOneListsItsElements)
{
    Window window;
    QAction* ctrlH = window.Accelerator(QKeySequence(Qt::CTRL | Qt::Key_H));
    ASSERT_NE(ctrlH, nullptr);
    EXPECT_FALSE(window.frame->QueryCommand(ID_SHOW_DICOM_TAGS).enabled);
    ctrlH->trigger();
    EXPECT_TRUE(window.frame->findChildren<CShowTagDialog*>().isEmpty());
    EXPECT_EQ(window.frame->OnShowDicomTags(), nullptr);

    const SeriesPtr series = window.AddSeries("1", 3);
    window.frame->OpenSeriesInCell(window.frame->GetActiveCell(), series);
    EXPECT_TRUE(window.frame->QueryCommand(ID_SHOW_DICOM_TAGS).enabled);
    ctrlH->trigger();
    ctrlH->trigger(); // several lists may be open at once
    const QList<CShowTagDialog*> lists = window.frame->findChildren<CShowTagDialog*>();
    ASSERT_EQ(lists.size(), 2);
    CShowTagDialog* list = lists.front();
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(list->isModal());
    // It stays above the window that opened it: a tool window of that window, as the window
    // system is told (a plain window of its own would go behind at a click on the images).
    EXPECT_EQ(list->windowType(), Qt::Tool);
    ASSERT_NE(list->windowHandle(), nullptr);
    EXPECT_EQ(list->windowHandle()->transientParent(), window.frame->windowHandle());
    EXPECT_EQ(list->windowTitle().toStdString(), series->GetFirstImage()->GetFilePath());
    bool foundName = false;
    for (int row = 0; row < list->GetModel()->rowCount(); ++row)
    {
        if (list->GetModel()->Text(row, TagListModel::ColumnTag) == "0010,0010")
            foundName = list->GetModel()->Text(row, TagListModel::ColumnValue) == "Doe^Jane";
    }
    EXPECT_TRUE(foundName);
}

// The tag list is a tool window of the main window, and Qt lets a parent window's keys act while
// its tool window is active: there its own keys must act (Ctrl+C copied nothing, being ambiguous
// with the main window's copy), and none of the main window's command keys, pressed as the user
// presses them; the exit keys still end the viewer from it (ViewerAppTest).
TEST(FrameDialogCommandTest, InTheTagListItsOwnKeysActAndNoneOfTheMainWindowsCommandKeys)
{
    Window window;
    const SeriesPtr series = window.AddSeries("1", 3);
    window.frame->OpenSeriesInCell(window.frame->GetActiveCell(), series);
    CShowTagDialog* list = window.frame->OnShowDicomTags();
    ASSERT_NE(list, nullptr);
    list->activateWindow();
    ASSERT_TRUE(WaitFor([list] { return QApplication::activeWindow() == list; }));

    std::vector<QString> fired;
    for (QAction* action : window.frame->actions())
    {
        if (!action->shortcuts().isEmpty())
            QObject::connect(action, &QAction::triggered, list,
                             [&fired, action] { fired.push_back(action->shortcuts().front().toString()); });
    }
    int studyDate = -1;
    for (int row = 0; row < list->GetModel()->rowCount(); ++row)
    {
        if (list->GetModel()->Text(row, TagListModel::ColumnTag) == "0008,0020")
            studyDate = row;
    }
    ASSERT_GE(studyDate, 0);
    QTableView* rows = list->GetTagList();
    rows->setFocus();
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Selected as a click would, whatever modifier a key before left in Qt's state.
    const auto select = [rows](int row) {
        rows->selectionModel()->setCurrentIndex(rows->model()->index(row, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };
    for (const QKeyCombination key : {Qt::CTRL | Qt::Key_C, Qt::CTRL | Qt::Key_Insert})
    {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        clipboard->setText("before");
        select(studyDate);
        QTest::keyClick(rows, key.key(), key.keyboardModifiers());
        EXPECT_EQ(clipboard->text().toStdString(), "0008,0020\tStudyDate\t20230115");
    }
    select(studyDate);
    QTest::keyClick(rows, Qt::Key_Down);
    EXPECT_EQ(rows->currentIndex().row(), studyDate + 1) << "the list's own arrow key";

    // Every key of the command table but the exit keys, in the list and in the search box.
    for (QWidget* target : std::initializer_list<QWidget*>{rows, list->GetSearchBox()})
    {
        target->setFocus();
        for (const CommandRow& command : CommandTable::Rows())
        {
            if (!command.keys || command.everyWindow)
                continue;
            for (const QKeySequence& keys :
                 QKeySequence::listFromString(QString::fromLatin1(command.keys), QKeySequence::PortableText))
            {
                QTest::keyClick(target, keys[0].key(), keys[0].keyboardModifiers());
                EXPECT_TRUE(fired.empty()) << keys.toString().toStdString() << " in the "
                                           << target->metaObject()->className() << " ran a command of the main window";
                fired.clear();
            }
        }
    }
    EXPECT_EQ(window.frame->findChildren<CShowTagDialog*>().size(), 1) << "Ctrl+H opened another list";
    EXPECT_EQ(QApplication::activeWindow(), list);
}

// The list takes the keyboard as it opens and gives it back to the main window as it closes, by
// Escape or by its button: without a window manager nothing else moves it, and the main window's
// keys acted while the list was up, or no window had them once it was gone.
TEST(FrameDialogCommandTest, TheTagListTakesTheKeyboardAsItOpensAndGivesItBackAsItCloses)
{
    Window window;
    const SeriesPtr series = window.AddSeries("1", 3);
    window.frame->OpenSeriesInCell(window.frame->GetActiveCell(), series);
    window.frame->activateWindow();
    ASSERT_TRUE(WaitFor([&window] { return QApplication::activeWindow() == window.frame; }));
    for (const bool byEscape : {true, false})
    {
        SCOPED_TRACE(byEscape ? "Escape" : "Close");
        CShowTagDialog* list = window.frame->OnShowDicomTags();
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(WaitFor([list] { return QApplication::activeWindow() == list; }));
        if (byEscape)
            QTest::keyClick(list->GetTagList(), Qt::Key_Escape);
        else
            QTest::mouseClick(list->GetCloseButton(), Qt::LeftButton);
        EXPECT_FALSE(list->isVisible());
        EXPECT_TRUE(WaitFor([&window] { return QApplication::activeWindow() == window.frame; }));
    }
}

TEST(FrameDialogCommandTest, SplitViewportOpensThePickerUnderItsButtonAndTheSecondPressClosesIt)
{
    Window window;
    EXPECT_FALSE(window.frame->QueryCommand(ID_SPLIT_VIEWPORT).enabled) << "nothing opened yet";
    window.AddSeries("1");
    EXPECT_TRUE(window.frame->QueryCommand(ID_SPLIT_VIEWPORT).enabled);
    window.frame->BeginScanningFolder(true);
    EXPECT_FALSE(window.frame->QueryCommand(ID_SPLIT_VIEWPORT).enabled);
    window.frame->EndScanningFolder();

    window.frame->GetToolBar()->InsertMenuButton(ID_SPLIT_VIEWPORT);
    const QevMFCToolBarButton* button = window.frame->GetToolBar()->FindButton(ID_SPLIT_VIEWPORT);
    CUserDefineLayout* picker = window.frame->GetUserDefineLayout();
    ASSERT_TRUE(button && picker);
    EXPECT_FALSE(picker->isVisible());
    ASSERT_TRUE(window.frame->ExecuteCommand(ID_SPLIT_VIEWPORT));
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->geometry(), QRect(button->mapToGlobal(QPoint(0, button->height())), QSize(355, 385)));
    ASSERT_TRUE(window.frame->ExecuteCommand(ID_SPLIT_VIEWPORT));
    EXPECT_FALSE(picker->isVisible());

    // A click inside sets the layout.
    window.frame->ExecuteCommand(ID_SPLIT_VIEWPORT);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(36, 70), picker->mapToGlobal(QPointF(36, 70)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(picker, &press);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(window.frame->GetViewerPanel()->GetCellPanels().size(), 4u);
}

TEST(FrameDialogCommandTest, MultiSeriesFillAGridOfFreshCellsInOrder)
{
    Window window;
    const std::shared_ptr<Cell> before = window.frame->GetActiveCell();
    const std::vector<SeriesPtr> series = {window.AddSeries("1"), window.AddSeries("2"), window.AddSeries("3")};
    ASSERT_TRUE(window.frame->OpenMultiSeries(series));
    const std::vector<std::shared_ptr<Cell>> cells = window.PanelCells();
    ASSERT_EQ(cells.size(), 4u); // 2 x 2, one empty
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(cells[i]->GetSeries(), series[i]) << i;
    EXPECT_EQ(cells[3]->GetSeries(), nullptr);
    EXPECT_NE(cells[0], before) << "the cells are new";

    // Ten series: 3 rows of 4.
    std::vector<SeriesPtr> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back(window.AddSeries("t" + std::to_string(i)));
    ASSERT_TRUE(window.frame->OpenMultiSeries(ten));
    EXPECT_EQ(window.PanelCells().size(), 12u);
    EXPECT_EQ(window.PanelCells()[9]->GetSeries(), ten[9]);
}

TEST(FrameDialogCommandTest, MoreThanTwentySeriesOnlyGiveTheMessage)
{
    Window window;
    std::vector<SeriesPtr> many;
    for (int i = 0; i < 21; ++i)
        many.push_back(window.AddSeries(std::to_string(i)));
    const size_t panels = window.frame->GetViewerPanel()->GetCellPanels().size();
    bool opened = true;
    const ModalSeen seen = CloseModalOf([&] { opened = window.frame->OpenMultiSeries(many); });
    EXPECT_FALSE(opened);
    EXPECT_EQ(seen.className, "QMessageBox");
    EXPECT_EQ(seen.text, "Can not open more then twenty series!");
    EXPECT_EQ(window.frame->GetViewerPanel()->GetCellPanels().size(), panels);

    many.pop_back();
    EXPECT_TRUE(window.frame->OpenMultiSeries(many)); // twenty: 4 rows of 5
    EXPECT_EQ(window.frame->GetViewerPanel()->GetCellPanels().size(), 20u);
}

TEST(FrameDialogCommandTest, MultiSeriesInterruptTheRunningLoadAndTheLastPendingOneLoadsNext)
{
    Window window;
    window.app.BeginOpen();
    ImageRecipe a = StudyImage();
    a.seriesUID += ".a";
    ImageRecipe b = StudyImage();
    b.seriesUID += ".b";
    ImageRecipe c = StudyImage();
    c.seriesUID += ".c";
    SendScanning(window.frame, MakeImage(a), FileNames("a", 3));
    SendScanning(window.frame, MakeImage(b), FileNames("b", 2));
    SendScanning(window.frame, MakeImage(c), {});
    SendScanned(window.frame);
    const auto package = window.app.GetDicomPackage();
    const SeriesPtr sa = package->FindSeries(a.seriesUID);
    const SeriesPtr sb = package->FindSeries(b.seriesUID);
    const SeriesPtr sc = package->FindSeries(c.seriesUID);
    ASSERT_EQ(window.app.loader->commands.size(), 1u);
    EXPECT_EQ(window.app.loader->commands[0].seriesUID, a.seriesUID);

    ASSERT_TRUE(window.frame->OpenMultiSeries({sa, sb, sc}));
    EXPECT_TRUE(window.app.loader->interrupted);
    EXPECT_EQ(window.frame->GetPrioritySeries(), sb);
    EXPECT_EQ(window.app.loader->commands.size(), 1u) << "one command at a time";

    SendLoaded(window.frame, a.seriesUID, {}, FileNames("a-rest", 2));
    ASSERT_EQ(window.app.loader->commands.size(), 2u);
    EXPECT_EQ(window.app.loader->commands[1].seriesUID, b.seriesUID);
    EXPECT_TRUE(window.app.loader->commands[1].load);
}

TEST(FrameDialogCommandTest, FeedbackAndAboutOpenTheirBoxes)
{
    Window window;
    EXPECT_TRUE(window.frame->QueryCommand(ID_USER_FEEDBACK).enabled);
    EXPECT_TRUE(window.frame->QueryCommand(ID_APP_ABOUT).enabled);
    EXPECT_TRUE(window.frame->QueryCommand(ID_OPEN_MULTI_SERIES).enabled);
    EXPECT_EQ(CloseModalOf([&] { window.frame->ExecuteCommand(ID_USER_FEEDBACK); }).className, "UserFeedbackDlg");
    EXPECT_EQ(CloseModalOf([&] { window.frame->ExecuteCommand(ID_APP_ABOUT); }).className, "CAboutDlg");

    // Ctrl+M offers the package's series; closing the dialog opens nothing.
    window.AddSeries("1");
    QAction* ctrlM = window.Accelerator(QKeySequence(Qt::CTRL | Qt::Key_M));
    ASSERT_NE(ctrlM, nullptr);
    const size_t panels = window.frame->GetViewerPanel()->GetCellPanels().size();
    EXPECT_EQ(CloseModalOf([&] { ctrlM->trigger(); }).className, "COpenMultiSeriesDialog");
    EXPECT_EQ(window.frame->GetViewerPanel()->GetCellPanels().size(), panels);
}

} // namespace
