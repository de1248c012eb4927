#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>

/// The blend popup of a 3D window: a slider for the share of the fused views that the second
/// volume takes (0 to 1), with the primary's percentage at the left and the ratio's at the right
/// (both truncated), a thumb to drag and an arrow at each end. A click beside the thumb or on an
/// arrow steps by 0.01 towards it; a drag moves by the pixels over the track's free width. Every
/// change of at least one percent goes to the frame at once; smaller moves add up. A click outside
/// closes it. Made hidden with its frame, which places it under the Blend Ratio button and gives it
/// the window's ratio. UI thread only.
class CBlendControl : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 240;
    static constexpr int kHeight = 30;
    static constexpr QSize kSize{kWidth, kHeight};
    static constexpr int kHorizontalMargin = 45;
    static constexpr int kVerticalMargin = 11;
    static constexpr int kThumbSize = 8;

    /// What a change applies (the frame's SetBlendRatio).
    using RatioSetter = std::function<void(double ratio)>;

    /// A hidden popup owned by `owner`.
    CBlendControl(QWidget* owner, RatioSetter setRatio);

    /// Hides a shown popup; otherwise takes the window's `ratio` when it is not the same as its own
    /// and shows it at `place` (screen coordinates) above the window.
    void Toggle(const QRect& place, double ratio);

    double GetRatio() const { return m_ratio; }
    /// Clamped to [0, 1]; nothing is sent to the frame.
    void SetRatio(double ratio);
    /// The tooltip "%d" of the ratio's percentage, and a repaint.
    void Refresh();

    /// The texts at the ends: the primary's and the second volume's truncated percentages.
    QString GetLeftText() const;
    QString GetRightText() const;
    /// Where the thumb is drawn for a width x height popup; the arrows likewise.
    QRect GetThumbRect() const;
    QRect GetLeftArrowRect() const;
    QRect GetRightArrowRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    /// Stores the ratio and hands it to the frame when it changes by at least one percent.
    bool Apply(double ratio);

    RatioSetter m_setRatio;
    double m_ratio = 0.0;
    bool m_thumbHover = false;
    bool m_dragging = false;
    bool m_leftArrowHover = false;
    bool m_rightArrowHover = false;
    int m_lastX = 0;
};
