#pragma once

#include <QAbstractButton>
#include <QImage>

/// A picture button of the dialogs: its PNG picture over the part of the dialog's background
/// picture that lies behind it, half transparent, fully opaque while the mouse is over it; a wide
/// button then also gets a blue frame. UI thread only.
class CMyButton : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int kFrameMinimumWidth = 50; ///< narrower buttons get no hover frame

    explicit CMyButton(QWidget* parent = nullptr);

    /// The PNG resources of the picture and of the owning dialog's background; set both first.
    void SetImageId(int id) { m_imageId = id; }
    void SetBackgroundId(int id) { m_backgroundId = id; }

    /// Loads the picture (colours premultiplied by alpha) and places the button at (x, y) with
    /// the given size. False when the picture resource is missing; the button is placed anyway
    /// and then shows only the background.
    bool LoadImage(int x, int y, int width, int height);

    bool IsHovered() const { return m_hover; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QImage m_image;
    QImage m_background;
    int m_imageId = 0;
    int m_backgroundId = 0;
    bool m_hover = false;
};
