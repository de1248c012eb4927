#pragma once

#include <QDialog>

#include "shell/KeyboardHandBack.h"

#include <memory>
#include <vector>

class QTableWidget;

namespace QevDatapackage
{
class QevDicomSeries;
}

/// "Open multiple series": one row per series (number, date and time, description, patient
/// name, "***" while patient data is hidden); the user Ctrl-clicks several and presses OK, and
/// the caller opens them side by side in a grid of at most kMaxSeries cells. Modal. UI thread only.
class COpenMultiSeriesDialog : public QDialog
{
    Q_OBJECT

public:
    using SeriesPtr = std::shared_ptr<QevDatapackage::QevDicomSeries>;

    enum ControlId
    {
        IDOK = 1,
        IDCANCEL = 2,
        IDC_SERIES_LIST = 134
    };

    static constexpr int kMaxSeries = 20;
    static constexpr const char* kTooManySeries = "Can not open more then twenty series!";

    explicit COpenMultiSeriesDialog(QWidget* parent = nullptr);

    /// The series offered, one row each in this order; give them before the dialog is shown.
    void SetAllSeries(std::vector<SeriesPtr> series);
    /// The series of the rows selected when OK was pressed, in row order; empty otherwise.
    std::vector<SeriesPtr> GetSelectedSeries() const { return m_selected; }

    /// The grid for `count` series: ceil(sqrt(count)) columns and as many rows as they fill.
    /// False for none and for more than kMaxSeries.
    static bool GetGrid(int count, int& rows, int& columns);

    QTableWidget* GetSeriesList() const { return m_list; }

    /// OK: takes the selected rows, then closes.
    void accept() override;
    /// Hands the keyboard back to its opener as it closes (KeyboardHandBack).
    void setVisible(bool visible) override;

private:
    QTableWidget* m_list = nullptr; // Qt child
    std::vector<SeriesPtr> m_allSeries;
    std::vector<SeriesPtr> m_selected;
    KeyboardHandBack m_keyboard;
};
