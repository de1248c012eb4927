/*
 * Shows a table of series and hands back the ones the user picks, in table order. The constructor
 * builds the controls at fixed places; SetAllSeries then stores the series and fills the table so
 * that a row's number is also its index in m_allSeries. The OK button runs accept, which relies on
 * that match to turn selected rows back into series. GetGrid uses none of this state and only
 * works out a grid from a count.
 */
#include "shell/OpenMultiSeriesDialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include "dicomdata/privacy/PatientPrivacy.h"
#include "dicomdata/records/QevDicomSeries.h"
#include "shell/DateTimeFormat.h"
#include "shell/DialogUnits.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr const char* kPrompt = "Please select series for opening in multiple panels (hold CTRL key and click left "
                                "mouse button to change selection)";

// The item has no owner until setItem gives it to the table, so the result must be passed on at
// once.
QTableWidgetItem* Cell(const std::string& text)
{
    auto* item = new QTableWidgetItem(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setToolTip(item->text()); // a narrow column cuts long dates and descriptions
    return item;
}
} // namespace

COpenMultiSeriesDialog::COpenMultiSeriesDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Open multiple series"));
    setFont(DialogFont());
    // The controls have fixed places and no layout, so they would not follow a change of the
    // window's size.
    setFixedSize(DialogSize(378, 237));

    auto* prompt = new QLabel(QString::fromLatin1(kPrompt), this);
    const QRect promptPlace = DialogRect(6, 5, 368, 8);
    // One line as in the template: a wide fallback font is made smaller rather than cut.
    QFont font = prompt->font();
    // Half a point at a time, with the font set on the label in each pass so that the next
    // measurement uses it. From 9 points this takes at most six passes and ends at 6, even if the
    // text is still too wide.
    while (font.pointSizeF() > 6.0 && prompt->fontMetrics().horizontalAdvance(prompt->text()) > promptPlace.width())
    {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        prompt->setFont(font);
    }
    // The label grows beyond the template's height when the font is taller than that.
    prompt->setGeometry(promptPlace.x(), promptPlace.y(), promptPlace.width(),
                        std::max(promptPlace.height(), prompt->fontMetrics().height()));

    m_list = new QTableWidget(0, 4, this);
    m_list->setObjectName(QString::number(IDC_SERIES_LIST));
    m_list->setGeometry(DialogRect(5, 17, 367, 199));
    m_list->setHorizontalHeaderLabels({"Series Number", "Series DateTime", "Series Description", "Patient Name"});
    const int widths[] = {90, 130, 170, 140};
    for (int column = 0; column < 4; ++column)
        m_list->setColumnWidth(column, widths[column]);
    m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_list->horizontalHeader()->setHighlightSections(false);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 4);
    m_list->setShowGrid(true);
    // A click in any column takes the whole row, which isRowSelected in accept needs: it is true
    // only for a row selected in full.
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setWordWrap(false);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QString::number(IDOK));
    ok->setGeometry(DialogRect(107, 219, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &COpenMultiSeriesDialog::accept);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QString::number(IDCANCEL));
    cancel->setGeometry(DialogRect(228, 219, 50, 14));
    // Otherwise Cancel would become the default button on getting the focus, and Enter would press
    // it instead of OK.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &COpenMultiSeriesDialog::reject);
}

void COpenMultiSeriesDialog::SetAllSeries(std::vector<SeriesPtr> series)
{
    m_allSeries = std::move(series);
    m_selected.clear();
    using namespace QevDatapackage::PatientPrivacy;
    // Read once per fill: the cells hold finished text, so a later change of the privacy setting
    // shows only after the next SetAllSeries.
    const bool hideName = IsValueHidden(0x0010, 0x0010);
    m_list->clearContents();
    m_list->setRowCount(static_cast<int>(m_allSeries.size()));
    for (int row = 0; row < static_cast<int>(m_allSeries.size()); ++row)
    {
        const SeriesPtr& one = m_allSeries[static_cast<size_t>(row)];
        // A null series keeps an empty row, so that the rows after it still match their index;
        // accept passes over it.
        if (!one)
            continue;
        // A description (even a number) may carry the patient's name or ID.
        const auto shown = [&one](const std::string& text) { return ShownText(text, one->GetPatientIdentity()); };
        m_list->setItem(row, 0, Cell(shown(std::to_string(one->GetSeriesNumber()))));
        m_list->setItem(row, 1,
                        Cell(FormatDicomDate(one->GetSeriesDate()) + " " + FormatDicomTime(one->GetSeriesTime())));
        m_list->setItem(row, 2, Cell(shown(one->GetSeriesDescription())));
        m_list->setItem(row, 3, Cell(hideName ? std::string(kHiddenText) : one->GetPatientName()));
    }
    m_list->clearSelection();
}

void COpenMultiSeriesDialog::accept()
{
    m_selected.clear();
    // Walks the rows instead of the selection, so the order of clicks does not matter: row 3
    // clicked before row 0 still gives 0, then 3.
    for (int row = 0; row < m_list->rowCount() && row < static_cast<int>(m_allSeries.size()); ++row)
    {
        if (m_list->selectionModel()->isRowSelected(row, QModelIndex()) && m_allSeries[static_cast<size_t>(row)])
            m_selected.push_back(m_allSeries[static_cast<size_t>(row)]);
    }
    QDialog::accept();
}

// The outputs stay untouched when this returns false. For 5 series the root 2.24 gives 3 columns
// and 5/3 gives 2 rows; for 20 it is 5 columns and 4 rows.
bool COpenMultiSeriesDialog::GetGrid(int count, int& rows, int& columns)
{
    if (count <= 0 || count > kMaxSeries)
        return false;
    const float n = static_cast<float>(count);
    columns = static_cast<int>(std::lround(std::ceil(std::sqrt(n))));
    rows = static_cast<int>(std::lround(std::ceil(n / static_cast<float>(columns))));
    return true;
}

void COpenMultiSeriesDialog::setVisible(bool visible)
{
    m_keyboard.BeforeVisible(*this, visible);
    QDialog::setVisible(visible);
}
