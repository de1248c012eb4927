/*
 * Checks the start page through its public controls: where they sit, how a missing path is shown,
 * and what each button does to the application and the page. Each test builds its own TestApp and
 * hands it to the page, which is then driven by control id through GetControl. The app stands in
 * for the file picker: it answers with pickerAnswer, and pickerCalls holds one flag for each
 * request. Clicks act synchronously, so results are read straight after click() without running an
 * event loop.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

#include "shell/HomePageDlg.h"
#include "shell/tests/ShellTestSupport.h"

#include <string>
#include <vector>

TEST(HomePageTest, ControlsSitWhereTheyBelong)
{
    ShellTest::TestApp app;
    CHomePageDlg page(&app);
    EXPECT_EQ(page.size(), QSize(720, 540));
    EXPECT_TRUE(page.windowFlags() & Qt::FramelessWindowHint);
    const struct
    {
        int id;
        QRect place;
        bool hand;
    } controls[] = {
        {CHomePageDlg::IDC_OPEN_FOLDERS, {288, 131, 190, 190}, true},
        {CHomePageDlg::IDC_OPEN_FILES, {500, 131, 190, 190}, true},
        {CHomePageDlg::IDC_START, {570, 445, 120, 40}, true},
        {CHomePageDlg::IDC_QUIT, {440, 445, 120, 40}, true},
        {CHomePageDlg::IDC_ENVELOPE, {26, 470, 14, 14}, false},
        {CHomePageDlg::IDC_AGREEMENT, {15, 435, 228, 20}, true},
        {CHomePageDlg::IDC_VERSION, {85, 205, 108, 20}, false},
        {CHomePageDlg::IDC_CONTACT, {44, 469, 258, 20}, false},
    };
    for (const auto& control : controls)
    {
        QWidget* widget = page.GetControl(control.id);
        // Stops the test on a missing control, since the lines below dereference the pointer.
        ASSERT_NE(widget, nullptr) << control.id;
        EXPECT_EQ(widget->pos(), control.place.topLeft()) << control.id;
        EXPECT_EQ(widget->height(), control.place.height()) << control.id;
        EXPECT_GE(widget->width(), control.place.width()) << control.id; // texts may run wider, never cut
        EXPECT_EQ(widget->cursor().shape() == Qt::PointingHandCursor, control.hand) << control.id;
    }
    EXPECT_FALSE(page.GetControl(CHomePageDlg::IDC_ENVELOPE)->isEnabled());
    EXPECT_EQ(static_cast<QLabel*>(page.GetControl(CHomePageDlg::IDC_VERSION))->text(), "Version R001.0.0.2");
    EXPECT_TRUE(page.GetControl(CHomePageDlg::IDC_AGREEMENT)->font().underline());
}

// Started on a path that does not exist, the page names it under the choices, shortened in its
// middle when it would run past them; without one it says nothing there.
TEST(HomePageTest, NamesAPathThatDoesNotExist)
{
    ShellTest::TestApp app;
    CHomePageDlg page(&app);
    EXPECT_EQ(page.GetControl(CHomePageDlg::IDC_MISSING_PATH), nullptr);

    page.SetMissingPath("/no/such/path");
    const auto* label = static_cast<QLabel*>(page.GetControl(CHomePageDlg::IDC_MISSING_PATH));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "/no/such/path does not exist");
    // The label starts at x 288 and is 402 wide, so it ends at 690, where the second choice button
    // also ends (500 + 190).
    EXPECT_EQ(label->geometry(), QRect(288, 400, 402, 20));

    // 5 + 300 + 4 makes 309 characters. With " does not exist" the full text would have 324, so a
    // result shorter than 309 must have lost characters from the path, while the start and end
    // checks show that the loss is in the middle.
    const std::string deep = "/srv/" + std::string(300, 'x') + "/end";
    page.SetMissingPath(deep);
    // Fetched again, because setting a path may replace or remove the label and the earlier
    // pointer must not be relied on.
    label = static_cast<QLabel*>(page.GetControl(CHomePageDlg::IDC_MISSING_PATH));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().startsWith("/srv/")) << label->text().toStdString();
    EXPECT_TRUE(label->text().endsWith("/end does not exist")) << label->text().toStdString();
    EXPECT_LT(label->text().size(), static_cast<int>(deep.size()));
    EXPECT_LE(label->geometry().right(), 690);

    page.SetMissingPath("");
    EXPECT_EQ(page.GetControl(CHomePageDlg::IDC_MISSING_PATH), nullptr);
}

TEST(HomePageTest, ChoiceFillsThePendingListAndClosesThePage)
{
    const struct
    {
        int button;
        std::vector<std::string> picked;
        bool folders;
    } cases[] = {
        {CHomePageDlg::IDC_OPEN_FOLDERS, {"/data/a", "/data/b"}, true},
        {CHomePageDlg::IDC_OPEN_FILES, {"/data/1.dcm", "/data/2.dcm", "/data/3.dcm"}, false},
        {CHomePageDlg::IDC_OPEN_FOLDERS, {}, true}, // cancelled picker: nothing pending
    };
    for (const auto& c : cases)
    {
        // A new app for each case starts with no pending paths and no picker calls, which the
        // exact counts below depend on.
        ShellTest::TestApp app;
        app.pickerAnswer = c.picked;
        CHomePageDlg page(&app);
        page.show();
        static_cast<QAbstractButton*>(page.GetControl(c.button))->click();
        EXPECT_EQ(app.GetPendingPaths(), c.picked);
        ASSERT_EQ(app.pickerCalls.size(), 1u);
        EXPECT_EQ(app.pickerCalls[0], c.folders);
        EXPECT_FALSE(page.isVisible());
        // Even a successful choice ends with Rejected, so a caller must look at the pending paths
        // and not at the dialog result to learn what was picked.
        EXPECT_EQ(page.result(), QDialog::Rejected);
    }

    // Start just closes.
    ShellTest::TestApp app;
    CHomePageDlg page(&app);
    page.show();
    static_cast<QAbstractButton*>(page.GetControl(CHomePageDlg::IDC_START))->click();
    EXPECT_FALSE(page.isVisible());
    EXPECT_TRUE(app.pickerCalls.empty());
    EXPECT_TRUE(app.GetPendingPaths().empty());
}

TEST(HomePageDeathTest, QuitEndsTheProcessWithCodeZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The whole block runs in a child process, so ending the process there leaves the test run
    // alive. If the click returned, the exit code would be 5 and the check for 0 would fail.
    EXPECT_EXIT(
        {
            ShellTest::TestApp app;
            CHomePageDlg page(&app);
            page.show();
            static_cast<QAbstractButton*>(page.GetControl(CHomePageDlg::IDC_QUIT))->click();
            std::_Exit(5); // not reached
        },
        ::testing::ExitedWithCode(0), "");
}
