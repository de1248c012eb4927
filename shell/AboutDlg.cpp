/*
 * Lays the about box out once, in the constructor: the base class gets the picture and the size,
 * then the picture buttons and text labels are placed on top at fixed rectangles. The class
 * handles no events itself; the close button goes straight to QDialog::reject.
 */
#include "shell/AboutDlg.h"

#include <QLabel>

#include "shell/DialogText.h"
#include "shell/DialogUnits.h"
#include "shell/MyButton.h"
#include "shell/UserFeedbackDlg.h"

CAboutDlg::CAboutDlg(QWidget* parent) : CPictureDialog(IDB_ABOUT, DialogSize(280, 344), parent)
{
    setWindowTitle(QStringLiteral("About KASTORIN"));

    m_close = AddPictureButton(IDC_CLOSE, IDB_ABOUT_CLOSE, QRect(384, 24, 12, 12));
    m_close->setCursor(Qt::PointingHandCursor);
    connect(m_close, &QAbstractButton::clicked, this, &QDialog::reject);
    m_mail = AddPictureButton(IDC_MAIL, IDB_MAIL, QRect(106, 453, 14, 14));
    // Disabled, so it takes no clicks: the picture is just an icon to the left of the contact
    // text.
    m_mail->setEnabled(false);

    m_version = CreateDialogText(this, IDC_VERSION, kVersionText, {14, 400, false, QColor(200, 200, 200)},
                                 QRect(165, 195, 108, 20));
    m_agreement = CreateDialogText(this, IDC_AGREEMENT, kAgreementText, {15, 400, true, QColor(255, 255, 255)},
                                   QRect(95, 420, 228, 20));
    m_contact = CreateDialogText(this, IDC_CONTACT, UserFeedbackDlg::kContactAddress,
                                 {15, 400, false, QColor(180, 180, 180)}, QRect(125, 452, 258, 20));
    SetAgreementLink(m_agreement);
}
