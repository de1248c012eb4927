/*
 * Builds a small fixed-size modal dialog with a prompt, a contact address that can be selected,
 * and a Close button that rejects it.
 */
#include "shell/UserFeedbackDlg.h"

#include <QLabel>
#include <QPushButton>

#include "shell/DialogText.h"
#include "shell/DialogUnits.h"

namespace
{
const QColor kTextColor(0, 72, 94);
}

UserFeedbackDlg::UserFeedbackDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setModal(true);
    setWindowTitle(QStringLiteral("User Feedback"));
    setFont(DialogFont());
    setFixedSize(DialogSize(260, 84));

    m_prompt =
        CreateDialogText(this, IDC_PROMPT, kPrompt, {20, 400, false, kTextColor, true}, DialogRect(12, 13, 234, 15));
    m_contact = CreateDialogText(this, IDC_CONTACT, kContactAddress, {18, 500, false, kTextColor, true},
                                 DialogRect(56, 32, 148, 15));
    m_contact->setTextInteractionFlags(Qt::TextSelectableByMouse); // the address can be copied

    m_close = new QPushButton(QStringLiteral("Close"), this);
    // The control's number becomes its object name, here "2", by which findChild can reach it.
    m_close->setObjectName(QString::number(IDC_CLOSE));
    m_close->setGeometry(DialogRect(101, 60, 54, 17));
    m_close->setDefault(true);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
}

// Showing and closing a QDialog both pass through here. BeforeVisible has to run first, while the
// dialog is still in its previous state.
void UserFeedbackDlg::setVisible(bool visible)
{
    m_keyboard.BeforeVisible(*this, visible);
    QDialog::setVisible(visible);
}
