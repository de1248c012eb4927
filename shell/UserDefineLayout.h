#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>

/// The layout picker: a popup grid of 10 x 10 squares (30 pixels, 35 apart) in which the
/// selection of rows x columns follows the mouse, with "Rows: n" and "Columns: n" below. Any
/// click closes it; a click inside with a selection sets that cell layout. Made hidden with its
/// frame, which places and shows it under its toolbar button. UI thread only.
class CUserDefineLayout : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxRows = 10;
    static constexpr int kMaxColumns = 10;
    static constexpr int kPitch = 35; ///< square plus gap
    static constexpr int kSquare = 30;
    static constexpr int kWidth = 355;
    static constexpr int kHeight = 385;
    static constexpr QSize kSize{kWidth, kHeight};

    /// What a click inside applies (the frame's SetLayout).
    using LayoutSetter = std::function<void(int rows, int columns)>;

    /// A hidden popup owned by `owner`.
    CUserDefineLayout(QWidget* owner, LayoutSetter setLayout);

    /// Hides a shown picker; otherwise shows it at `place` (screen coordinates) above the window.
    void Toggle(const QRect& place);

    /// The selection under the mouse; 0 when there is none.
    int GetRows() const { return m_nRows; }
    int GetColumns() const { return m_nColumns; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    /// Follows the point when it lies inside; true when the selection changed.
    bool Track(const QPoint& point);

    LayoutSetter m_setLayout;
    int m_nRows = 0;
    int m_nColumns = 0;
};
