#pragma once

#include "shell/QevMFCToolBarButton.h"

class QMenu;

/// A toolbar button with a drop-down arrow: its face sends its own command id, its arrow column
/// opens the menu; a button that only opens its menu does so from its face too. UI thread only.
class QevMFCToolBarMenuButton : public QevMFCToolBarButton
{
    Q_OBJECT

public:
    static constexpr int kArrowWidth = 13;

    /// `menu` may be null (no drop-down); it is not owned.
    QevMFCToolBarMenuButton(unsigned int commandId, int imageIndex, const QPixmap& image, QMenu* menu,
                            bool popupOnly = false, QWidget* parent = nullptr);

    /// Where the drop-down arrow lies: the full height of the button's right column.
    QRect ArrowRect() const;
    QSize sizeHint() const override;

protected:
    QRect FaceRect() const override;
    void PaintExtras(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
};
