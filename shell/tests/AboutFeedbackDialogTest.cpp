/*
 * Drives the About box and the feedback dialog through their widgets and checks geometry, texts
 * and how they close. Controls are looked up by object name, which is the control's ID written in
 * decimal. Clicks and keys are handled before the QTest call returns, so results can be checked on
 * the next line without running an event loop. The agreement test changes two process-wide
 * settings, the working folder and the handler for file URLs, and restores both before it checks
 * what was opened.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QUrl>

#include "dicomdata/testsupport/TemporaryFolder.h"
#include "shell/AboutDlg.h"
#include "shell/UserFeedbackDlg.h"

#include <filesystem>
#include <fstream>

namespace
{

// Receives the URLs that would otherwise go to the desktop. QDesktopServices calls the slot by its
// name, which needs Q_OBJECT and the moc file included at the end.
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void Open(const QUrl& url) { urls.push_back(url); }
};

TEST(AboutDialog, TakesItsPicturesSizeAndPlacesItsControls)
{
    CAboutDlg about;
    EXPECT_EQ(about.size(), QSize(420, 560)) << "the size of picture 145";
    EXPECT_TRUE(about.windowFlags() & Qt::FramelessWindowHint);
    const struct
    {
        int id;
        QRect place;
    } controls[] = {
        {CAboutDlg::IDC_CLOSE, {384, 24, 12, 12}},     {CAboutDlg::IDC_MAIL, {106, 453, 14, 14}},
        {CAboutDlg::IDC_VERSION, {165, 195, 108, 20}}, {CAboutDlg::IDC_AGREEMENT, {95, 420, 228, 20}},
        {CAboutDlg::IDC_CONTACT, {125, 452, 258, 20}},
    };
    for (const auto& control : controls)
    {
        const QWidget* widget = about.findChild<QWidget*>(QString::number(control.id));
        // ASSERT rather than EXPECT, since the lines below dereference the widget.
        ASSERT_NE(widget, nullptr) << control.id;
        EXPECT_EQ(widget->pos(), control.place.topLeft()) << control.id;
        EXPECT_EQ(widget->height(), control.place.height()) << control.id;
        // Position and height must match exactly, but the width is only a lower bound: the version
        // label must be 20 high and may be wider than 108.
        EXPECT_GE(widget->width(), control.place.width()) << control.id;
    }
    const auto* version = about.findChild<QLabel*>(QString::number(CAboutDlg::IDC_VERSION));
    EXPECT_EQ(version->text(), "Version R001.0.0.2");
    const auto* link = about.findChild<QLabel*>(QString::number(CAboutDlg::IDC_AGREEMENT));
    EXPECT_EQ(link->text(), "End User License and Service Agreement");
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(about.findChild<QLabel*>(QString::number(CAboutDlg::IDC_CONTACT))->text(),
              UserFeedbackDlg::kContactAddress);
    EXPECT_FALSE(about.findChild<QWidget*>(QString::number(CAboutDlg::IDC_MAIL))->isEnabled());
}

TEST(AboutDialog, AgreementLinkOpensTheDocumentAndCloseEndsTheBox)
{
    KastorinTest::TemporaryFolder current;
    const std::string local = current.File("LicenseAgreement.html");
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the link is clicked.
    std::ofstream(local) << "agreement";
    const QString previous = QDir::currentPath();
    // The link is expected to find the document in the working folder, so that becomes the
    // temporary one.
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(current.Path())));
    OpenedUrls opened;
    // From here a file URL goes to the recorder and no browser starts.
    QDesktopServices::setUrlHandler("file", &opened, "Open");

    CAboutDlg about;
    about.show();
    QTest::mouseClick(about.findChild<QLabel*>(QString::number(CAboutDlg::IDC_AGREEMENT)), Qt::LeftButton);
    // Both settings are put back before the next ASSERT, which would leave the test on failure and
    // skip them. The handler must also be gone before the recorder is destroyed.
    QDesktopServices::unsetUrlHandler("file");
    QDir::setCurrent(previous);
    ASSERT_EQ(opened.urls.size(), 1);
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link, which gives one file two spellings.
    EXPECT_EQ(std::filesystem::canonical(opened.urls.front().toLocalFile().toStdString()),
              std::filesystem::canonical(local));
    EXPECT_TRUE(about.isVisible()) << "the box stays open";

    QTest::mouseClick(about.findChild<QAbstractButton*>(QString::number(CAboutDlg::IDC_CLOSE)), Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Rejected);
}

TEST(UserFeedbackDialog, ShowsPromptAndAddressCentredAndCloses)
{
    UserFeedbackDlg feedback;
    EXPECT_EQ(feedback.windowTitle(), "User Feedback");
    EXPECT_EQ(feedback.size(), QSize(390, 137));
    const auto* prompt = feedback.findChild<QLabel*>(QString::number(UserFeedbackDlg::IDC_PROMPT));
    const auto* address = feedback.findChild<QLabel*>(QString::number(UserFeedbackDlg::IDC_CONTACT));
    ASSERT_TRUE(prompt && address);
    EXPECT_EQ(prompt->text(), "For questions and suggestions please email us :");
    EXPECT_EQ(address->text(), UserFeedbackDlg::kContactAddress);
    for (const QLabel* label : {prompt, address})
    {
        EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 72, 94));
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << "never cut";
        EXPECT_GE(label->x(), 0);
        // QRect::right() is x + width - 1, so in a dialog 390 wide the last column allowed is 389.
        EXPECT_LE(label->geometry().right(), feedback.width() - 1);
        // Centred on the template's box.
        EXPECT_NEAR(label->geometry().center().x(), feedback.width() / 2, 2);
    }
    feedback.show();
    // QDialog treats Escape as a rejection, which hides the dialog but does not destroy it, so the
    // same object can be shown again for the button.
    QTest::keyClick(&feedback, Qt::Key_Escape);
    EXPECT_FALSE(feedback.isVisible());
    feedback.show();
    QTest::mouseClick(feedback.findChild<QAbstractButton*>(QString::number(UserFeedbackDlg::IDC_CLOSE)),
                      Qt::LeftButton);
    EXPECT_FALSE(feedback.isVisible());
}

} // namespace

#include "AboutFeedbackDialogTest.moc"
