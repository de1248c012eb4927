/*
 * Builds the start page's controls at fixed pixel places and turns each click into one outcome.
 * The two open choices tell the application whether folders or files are wanted and then close the
 * page through reject(), as the plain start does; quitting ends the process instead. The controls
 * are made once in the constructor, except the missing-path line, which exists only while there is
 * a path to name.
 */
#include "shell/HomePageDlg.h"

#include <QFontMetrics>
#include <QLabel>

#include "cells/CommandIds.h"
#include "shell/DialogText.h"
#include "shell/MyButton.h"
#include "shell/VornDicomViewer.h"

#include <cstdlib>

CHomePageDlg::CHomePageDlg(CVornDicomViewerApp* app, QWidget* parent)
    : CPictureDialog(IDB_HOME_PAGE, QSize(720, 540), parent), m_app(app)
{
    setWindowTitle(QString());

    m_openFolders = AddPictureButton(IDC_OPEN_FOLDERS, IDB_HOME_OPEN_FOLDERS, QRect(288, 131, 190, 190));
    m_openFiles = AddPictureButton(IDC_OPEN_FILES, IDB_HOME_OPEN_FILES, QRect(500, 131, 190, 190));
    m_start = AddPictureButton(IDC_START, IDB_HOME_START, QRect(570, 445, 120, 40));
    m_quit = AddPictureButton(IDC_QUIT, IDB_HOME_QUIT, QRect(440, 445, 120, 40));
    m_envelope = AddPictureButton(IDC_ENVELOPE, IDB_MAIL, QRect(26, 470, 14, 14));
    // Disabled, the envelope is a mere picture: it takes no clicks, so it gets neither a slot nor
    // the hand cursor.
    m_envelope->setEnabled(false);
    for (CMyButton* button : {m_openFolders, m_openFiles, m_start, m_quit})
        button->setCursor(Qt::PointingHandCursor);

    connect(m_openFolders, &QAbstractButton::clicked, this, &CHomePageDlg::OnOpenFolders);
    connect(m_openFiles, &QAbstractButton::clicked, this, &CHomePageDlg::OnOpenFiles);
    connect(m_start, &QAbstractButton::clicked, this, &CHomePageDlg::OnClose);
    connect(m_quit, &QAbstractButton::clicked, this, &CHomePageDlg::OnExit);

    m_version = CreateDialogText(this, IDC_VERSION, kVersionText, {14, 400, false, QColor(150, 150, 150)},
                                 QRect(85, 205, 108, 20));
    m_agreement = CreateDialogText(this, IDC_AGREEMENT, kAgreementText, {15, 400, true, QColor(200, 200, 200)},
                                   QRect(15, 435, 228, 20));
    m_contact = CreateDialogText(this, IDC_CONTACT, kContactText, {15, 400, false, QColor(150, 150, 150)},
                                 QRect(44, 469, 258, 20));
    SetAgreementLink(m_agreement);
}

QWidget* CHomePageDlg::GetControl(int id) const
{
    switch (id)
    {
    case IDC_OPEN_FOLDERS: return m_openFolders;
    case IDC_OPEN_FILES: return m_openFiles;
    case IDC_START: return m_start;
    case IDC_QUIT: return m_quit;
    case IDC_VERSION: return m_version;
    case IDC_AGREEMENT: return m_agreement;
    case IDC_CONTACT: return m_contact;
    case IDC_ENVELOPE: return m_envelope;
    // Null until SetMissingPath has been given a path that is not empty.
    case IDC_MISSING_PATH:
        return m_missingPath;
    default: return nullptr;
    }
}

void CHomePageDlg::SetMissingPath(const std::string& path)
{
    // The old line goes first, so a second call replaces it. The pointer is cleared because an
    // empty path returns before a new label is made, and GetControl would otherwise hand out a
    // deleted one.
    delete m_missingPath;
    m_missingPath = nullptr;
    if (path.empty())
        return;
    // Under the notice, across the choices' width, in the notice's colour.
    const DialogTextStyle style{13, 400, false, QColor(230, 190, 90)};
    // From the left edge of the first choice, 288, to the right edge of the second, 500 + 190 =
    // 690: 402 wide.
    const QRect place(288, 400, 402, 20);
    // Measured in the font of the label's own style, so the shortened text fits its width.
    const QString text =
        QFontMetrics(DialogTextFont(style))
            .elidedText(QString::fromStdString(path) + " does not exist", Qt::ElideMiddle, place.width());
    m_missingPath = CreateDialogText(this, IDC_MISSING_PATH, text, style, place);
    // Qt leaves a child added to an already visible parent hidden until it is shown explicitly.
    m_missingPath->show();
}

void CHomePageDlg::OnOpenFolders()
{
    if (m_app)
        m_app->AddPendingFolderOrFiles(true);
    reject();
}

void CHomePageDlg::OnOpenFiles()
{
    // Without an application the choice is dropped and the page just closes.
    if (m_app)
        m_app->AddPendingFolderOrFiles(false);
    reject();
}

void CHomePageDlg::OnClose()
{
    reject();
}

void CHomePageDlg::OnExit()
{
    // At once: no main window, no log file, no shutdown.
    std::exit(0);
}
