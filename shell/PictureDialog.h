#pragma once

#include <QDialog>
#include <QImage>
#include <QRect>
#include <QSize>

#include "shell/KeyboardHandBack.h"

class CMyButton;
class QLabel;

/// A frameless modal dialog painted with a picture resource and exactly its size (grey, of a
/// given size, when the picture is missing), with picture buttons over it and a link that opens
/// the licence agreement: the skin of the start page and of the About box. UI thread only.
class CPictureDialog : public QDialog
{
    Q_OBJECT

public:
    /// A click on the agreement link: opens the agreement document, or says it is missing; the
    /// dialog stays open.
    void OnOpenLicenseAgreement();
    /// Hands the keyboard back to its opener as it closes (KeyboardHandBack).
    void setVisible(bool visible) override;

protected:
    CPictureDialog(int pictureId, const QSize& withoutPicture, QWidget* parent);

    /// A picture button named `id` showing picture `imageId` over this dialog's picture, at `place`.
    CMyButton* AddPictureButton(int id, int imageId, const QRect& place);
    /// Makes `label` the agreement link: a hand cursor, and a left click opens the agreement.
    void SetAgreementLink(QLabel* label);

    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_pictureId;
    QImage m_background;
    QLabel* m_agreementLink = nullptr; // Qt child
    KeyboardHandBack m_keyboard;
};
