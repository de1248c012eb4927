/*
 * Loads one picture and uses it as the dialog's fixed size, as its background and as the backdrop
 * given to its buttons. Derived classes add their buttons and the link through the protected
 * helpers. Clicks on the link label arrive through the event filter, and each show or hide passes
 * through the keyboard helper first.
 */
#include "shell/PictureDialog.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "platform/ResourceUtility.h"
#include "shell/DocumentUtility.h"
#include "shell/MyButton.h"

CPictureDialog::CPictureDialog(int pictureId, const QSize& withoutPicture, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_pictureId(pictureId)
{
    setModal(true);
    ResourceUtility::LoadPNG(pictureId, m_background);
    setFixedSize(m_background.isNull() ? withoutPicture : m_background.size());
}

CMyButton* CPictureDialog::AddPictureButton(int id, int imageId, const QRect& place)
{
    auto* button = new CMyButton(this);
    // The id becomes the object name in decimal, so id 1001 is found as "1001".
    button->setObjectName(QString::number(id));
    button->SetImageId(imageId);
    button->SetBackgroundId(m_pictureId);
    button->LoadImage(place.x(), place.y(), place.width(), place.height());
    return button;
}

void CPictureDialog::SetAgreementLink(QLabel* label)
{
    m_agreementLink = label;
    label->setCursor(Qt::PointingHandCursor);
    label->installEventFilter(this);
}

void CPictureDialog::OnOpenLicenseAgreement()
{
    DocumentUtility::OpenDocument(DocumentUtility::LicenseAgreement, this);
}

void CPictureDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_background.isNull())
        painter.fillRect(rect(), QColor(40, 40, 44));
    else
        painter.drawImage(0, 0, m_background);
}

bool CPictureDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The type is tested before the cast, which is valid for mouse events only. Returning true
    // keeps the release from the label.
    if (watched == m_agreementLink && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    {
        OnOpenLicenseAgreement();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CPictureDialog::setVisible(bool visible)
{
    // Runs before the base call, while the dialog still has its old visibility.
    m_keyboard.BeforeVisible(*this, visible);
    QDialog::setVisible(visible);
}
