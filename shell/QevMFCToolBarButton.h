#pragma once

#include <QPixmap>
#include <QToolButton>

#include "cells/CommandState.h"

/// A button of the skinned toolbar: sends its command id; drawn with a rounded blue outline
/// while it is pressed or checked. Its enabled and checked state are its command's, set by the
/// toolbar; a click does not toggle it. UI thread only.
class QevMFCToolBarButton : public QToolButton
{
    Q_OBJECT

public:
    /// Drawing states: disabled 4; pressed while under the mouse 3; checked 5, under the mouse 6;
    /// otherwise 1, under the mouse 2.
    enum DrawState
    {
        StateNormal = 1,
        StateHighlighted = 2,
        StatePressed = 3,
        StateDisabled = 4,
        StateChecked = 5,
        StateCheckedHighlighted = 6
    };

    static constexpr int kWidth = 42;
    static constexpr int kHeight = 41;

    QevMFCToolBarButton(unsigned int commandId, int imageIndex, const QPixmap& image, QWidget* parent = nullptr);

    unsigned int GetCommandId() const { return m_commandId; }
    int GetImageIndex() const { return m_imageIndex; }

    /// Enabled and, when checkable, checked as the command's rule says; disabled with a reason,
    /// the reason follows the command's text in the tooltip and is the status tip.
    void SetCommandState(const CommandState& state);

    static DrawState ComputeState(bool enabled, bool pressed, bool checked, bool highlighted);
    DrawState GetDrawState() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    /// The command's rule alone sets the check mark.
    void nextCheckState() override {}
    /// The part of the button the picture is centred in.
    virtual QRect FaceRect() const { return rect(); }
    /// Drawn last, over the face; nothing in a plain button.
    virtual void PaintExtras(QPainter&) {}

private:
    unsigned int m_commandId;
    int m_imageIndex;
    QPixmap m_image;
};
