#include "shell/AboutDlg.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "platform/ResourceUtility.h"
#include "shell/DialogText.h"
#include "shell/DialogUnits.h"
#include "shell/DocumentUtility.h"
#include "shell/MyButton.h"
#include "shell/UserFeedbackDlg.h"

namespace
{
CMyButton* MakePictureButton(QWidget* parent, int id, int imageId, const QRect& place)
{
    auto* button = new CMyButton(parent);
    button->setObjectName(QString::number(id));
    button->SetImageId(imageId);
    button->SetBackgroundId(CAboutDlg::kBackgroundId);
    button->LoadImage(place.x(), place.y(), place.width(), place.height());
    return button;
}
} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setModal(true);
    setWindowTitle(QStringLiteral("About KASTORIN"));
    ResourceUtility::LoadPNG(kBackgroundId, m_background);
    // The box takes the picture's size; without the picture, the template's.
    setFixedSize(m_background.isNull() ? DialogSize(280, 344) : m_background.size());

    m_close = MakePictureButton(this, IDC_CLOSE, kCloseImageId, QRect(384, 24, 12, 12));
    m_close->setCursor(Qt::PointingHandCursor);
    connect(m_close, &QAbstractButton::clicked, this, &QDialog::reject);
    m_mail = MakePictureButton(this, IDC_MAIL, kMailImageId, QRect(106, 453, 14, 14));
    m_mail->setEnabled(false);

    m_version = CreateDialogText(this, IDC_VERSION, kVersionText, {14, 400, false, QColor(200, 200, 200)},
                                 QRect(165, 195, 108, 20));
    m_agreement = CreateDialogText(this, IDC_AGREEMENT, kAgreementText, {15, 400, true, QColor(255, 255, 255)},
                                   QRect(95, 420, 228, 20));
    m_contact = CreateDialogText(this, IDC_CONTACT, UserFeedbackDlg::kContactAddress,
                                 {15, 400, false, QColor(180, 180, 180)}, QRect(125, 452, 258, 20));
    m_agreement->setCursor(Qt::PointingHandCursor);
    m_agreement->installEventFilter(this);
}

void CAboutDlg::OnOpenLicenseAgreement()
{
    DocumentUtility::OpenDocument(DocumentUtility::LicenseAgreement, this);
}

void CAboutDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_background.isNull())
        painter.fillRect(rect(), QColor(40, 40, 44));
    else
        painter.drawImage(0, 0, m_background);
}

bool CAboutDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_agreement && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    {
        OnOpenLicenseAgreement();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
