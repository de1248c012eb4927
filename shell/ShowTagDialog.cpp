/*
 * Shows a dataset's elements in a filtered table and opens a further dialog for a sequence. A
 * change of search text, item or hide flag ends in RefreshTagList, which gives the model new rows
 * only when the item changed; InsertTagListCtrl_i then filters the rows held and sets the title.
 * The patient mask, given by the opener or read at the first listing, is handed down, so nested
 * lists mask the same patient. For keys, event holds back the viewer's shortcuts, eventFilter
 * takes the copy keys from the table, and keyPressEvent gets what the focused control left.
 */
#include "shell/ShowTagDialog.h"

#include <QAbstractListModel>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTableView>

#include "dicomdata/privacy/PatientPrivacy.h"
#include "shell/CommandTable.h"
#include "shell/DialogUnits.h"
#include "shell/ShellAccelerators.h"
#include "shell/TagListModel.h"
#include "shell/VornDicomViewer.h"

using QevDatapackage::PatientPrivacy::IsHidden;

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>

namespace
{
// Copy the selected row; a focused search box keeps them for its own text.
bool IsCopyKey(const QKeyEvent& key)
{
    // The comparison takes in the modifiers, so Ctrl+Shift+C is no copy key.
    const QKeySequence pressed(key.keyCombination());
    return pressed == QKeySequence(Qt::CTRL | Qt::Key_C) || pressed == QKeySequence(Qt::CTRL | Qt::Key_Insert);
}

// The columns of kColumnWidths take 100 + 40 + 30 + 50 + 190 = 410 of it, which leaves 26 for the
// borders.
constexpr int kValueColumnShortfall = 436; // what the first five columns take, with the borders
constexpr int kValueColumnGap = 25;        // kept free right of "Value" as the window grows

// "1" to the number of items of a sequence, for the item chooser.
class ItemNumbers : public QAbstractListModel
{
public:
    ItemNumbers(int count, QObject* parent) : QAbstractListModel(parent), m_count(count) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_count; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if ((role != Qt::DisplayRole && role != Qt::EditRole) || index.row() < 0 || index.row() >= m_count)
            return QVariant();
        // Row 0 reads "1". The combo's index therefore counts from 0 and serves as the item index
        // in RefreshTagList unchanged.
        return QString::number(index.row() + 1);
    }

private:
    int m_count;
};
} // namespace

// The order matters: the controls are placed first, the margins are then read from their places,
// and the chooser is filled before its signal is connected, so that filling it lists nothing. The
// one listing at the end finds everything ready.
CShowTagDialog::CShowTagDialog(const QString& title, QevDatapackage::DicomTagList list, QWidget* parent,
                               bool identifying, const QevDatapackage::PatientPrivacy::PatientMask* patient)
    // A tool window of the window that opened it: it stays above that window (a click on the
    // images must not hide the list behind them) and goes with it when it is minimised.
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowCloseButtonHint),
      m_source(std::move(list)),
      m_title(title),
      m_identifying(identifying),
      m_patientGiven(patient != nullptr),
      m_patient(patient ? *patient : QevDatapackage::PatientPrivacy::PatientMask())
{
    // Closing destroys the dialog, so a pointer its creator kept is dangling from then on.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setFont(DialogFont());
    const QSize client = DialogSize(458, 320);
    resize(client);

    m_label = new QLabel(QStringLiteral("Here shows all the relevant tags"), this);
    m_label->setGeometry(DialogRect(7, 6, 406, 12));

    m_model = new TagListModel(this);
    // Without a given patient this mask is default-made; the first RefreshTagList replaces it.
    m_model->SetPatientMask(m_patient);
    m_list = new QTableView(this);
    m_list->setObjectName(QString::number(IDC_TAG_LIST));
    m_list->setModel(m_model);
    m_list->setGeometry(DialogRect(7, 20, 443, 275));
    m_list->setShowGrid(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setWordWrap(false);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows of one height, none measured: the view stays quick with tens of thousands of rows.
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 4);
    m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_list->horizontalHeader()->setHighlightSections(false);
    for (int column = 0; column < 5; ++column)
        m_list->setColumnWidth(column, kColumnWidths[column]);
    // A list 700 pixels wide gives "Value" 700 - 436 = 264; one narrower than 436 gives 0, not a
    // negative width.
    m_list->setColumnWidth(TagListModel::ColumnValue, std::max(0, m_list->width() - kValueColumnShortfall));
    connect(m_list, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { OnDblClkTagList(index.row()); });

    m_search = new QLineEdit(this);
    m_search->setObjectName(QString::number(IDC_SEARCH));
    m_search->setGeometry(DialogRect(7, 300, 105, 14));
    connect(m_search, &QLineEdit::textChanged, this, [this] { RefreshTagList(); });

    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QString::number(IDC_CLOSE));
    m_close->setGeometry(DialogRect(402, 300, 50, 14));
    m_close->setAutoDefault(false); // Enter clears the filter, wherever the focus is
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);

    m_itemCombo = new QComboBox(this);
    m_itemCombo->setObjectName(QString::number(IDC_ITEM_COMBO));
    const QRect comboPlace = DialogRect(398, 6, 52, 30);
    m_itemCombo->setGeometry(comboPlace.x(), comboPlace.y(), comboPlace.width(), m_itemCombo->sizeHint().height());
    m_itemCombo->hide();

    // The list would copy its current cell alone on the copy keys.
    m_list->installEventFilter(this);

    // QRect::right() is the last pixel inside, hence the 1: in a client 700 wide, a list whose
    // last pixel is 689 has a margin of 10. The dialog is still hidden, so Qt holds its resize
    // event back until it shows, and OnSize finds these margins set.
    m_listRight = client.width() - m_list->geometry().right() - 1;
    m_listBottom = client.height() - m_list->geometry().bottom() - 1;
    m_closeRight = client.width() - m_close->geometry().right() - 1;
    m_closeBottom = client.height() - m_close->geometry().bottom() - 1;
    m_searchBottom = client.height() - m_search->geometry().bottom() - 1;
    m_comboRight = client.width() - m_itemCombo->geometry().right() - 1;

    const std::size_t items = m_source.GetItemCount();
    if (m_source.IsSequence() && items > 0)
    {
        // The numbers are made as the list shows them: a sequence may hold a million items.
        m_itemCombo->setModel(new ItemNumbers(static_cast<int>(std::min<std::size_t>(items, INT_MAX)), m_itemCombo));
        m_itemCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // The popup then measures one item and takes the others to be as large, instead of asking
        // for the size of each.
        if (auto* view = qobject_cast<QListView*>(m_itemCombo->view()))
            view->setUniformItemSizes(true);
        m_itemCombo->setCurrentIndex(0);
        m_itemCombo->show();
    }
    connect(m_itemCombo, &QComboBox::currentIndexChanged, this, [this] { OnSelChangeItemCombo(); });
    if (CVornDicomViewerApp* app = CVornDicomViewerApp::GetInstance())
        connect(app, &CVornDicomViewerApp::HidePatientDataChanged, this, [this] { RefreshTagList(); });

    RefreshTagList();
}

// Rows are read from the source only at the first listing or when another item is chosen. A new
// search text or hide flag goes straight to the filter step, which keeps typing quick on long
// lists.
void CShowTagDialog::RefreshTagList()
{
    int item = 0;
    if (m_source.IsSequence())
    {
        const int count = static_cast<int>(m_source.GetItemCount());
        // A chooser without a selection gives -1, which becomes item 0. The upper bound is kept at
        // 0 for an empty sequence, since std::clamp needs its bounds in order.
        item = std::clamp(std::max(0, m_itemCombo->currentIndex()), 0, std::max(0, count - 1));
    }
    if (!m_rowsMade || item != m_listedItem)
    {
        m_model->SetRows(m_source.ListElements(static_cast<std::size_t>(item)), m_identifying);
        if (!m_patientGiven)
        {
            // Taken once, from the first rows listed. Choosing another item later leaves the mask
            // as it is.
            m_patient = m_model->ListedPatientMask();
            m_patientGiven = true;
            m_model->SetPatientMask(m_patient);
        }
        m_listedItem = item;
        m_rowsMade = true;
    }
    InsertTagListCtrl_i();
}

void CShowTagDialog::InsertTagListCtrl_i()
{
    std::fputs("Run CShowTagDialog::InsertTagListCtrl_i----\n", stdout);
    const auto start = std::chrono::steady_clock::now();
    const bool hide = IsHidden();
    m_model->Refresh(m_search->text(), hide);
    // A file path often names the patient.
    setWindowTitle(hide ? QString::fromStdString(m_model->IdentifyingValuesMask().Apply(m_title.toStdString()))
                        : m_title);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("Run CShowTagDialog::InsertTagListCtrl_i\xEF\xBC\x9A%lldms\n", static_cast<long long>(elapsed.count()));
    std::fflush(stdout);
}

void CShowTagDialog::OnOK()
{
    // Read before clear(), which emits textChanged only if there was text. An empty box would
    // otherwise list nothing, and a filled one would list twice if RefreshTagList were called
    // regardless.
    const bool changed = !m_search->text().isEmpty();
    m_search->clear(); // lists again through textChanged
    if (!changed)
        RefreshTagList();
}

void CShowTagDialog::OnSelChangeItemCombo()
{
    RefreshTagList();
}

CShowTagDialog* CShowTagDialog::OnDblClkTagList(int row)
{
    const std::optional<QevDatapackage::DicomTagRow> element = m_model->Row(row);
    if (!element || !element->sequence.IsSequence())
        return nullptr;
    // The flag is inherited: below an identifying sequence each nested list is identifying too,
    // whatever the tags of the inner sequences are.
    const bool identifying =
        m_identifying || QevDatapackage::PatientPrivacy::IsIdentifying(element->group, element->element);
    // This dialog is the parent, so closing it takes the nested lists along. The constructor
    // copies the mask, so the pointer need only last for the call.
    auto* nested =
        new CShowTagDialog(QString::fromLatin1(kSequenceTitle), element->sequence, this, identifying, &m_patient);
    nested->show();
    return nested;
}

void CShowTagDialog::OnCopyTagValue()
{
    std::fputs("CShowTagDialog::OnCopyTagValue\n", stdout);
    std::fflush(stdout);
    QModelIndexList selected = m_list->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    // selectedRows() promises no order. After sorting, the topmost row is copied: with row 7
    // clicked first and row 3 added, it is row 3.
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    const int row = selected.front().row();
    const QString text = m_model->Text(row, TagListModel::ColumnTag) + '\t' +
                         m_model->Text(row, TagListModel::ColumnDescription) + '\t' +
                         m_model->Text(row, TagListModel::ColumnValue);
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

bool CShowTagDialog::event(QEvent* event)
{
    // While a tool window is active, Qt lets the keys of its parent's window act as well: the
    // viewer's command keys would page, delete or paste there, and a key this list uses too
    // (Ctrl+C) would do nothing, being ambiguous. In this window its own keys act, and of the
    // commands only those of every window (the exit keys).
    if (event->type() == QEvent::ShortcutOverride)
    {
        const CommandRow* command = ShellAccelerators::CommandOfKey(*static_cast<QKeyEvent*>(event));
        if (command && !command->everyWindow)
        {
            // An accepted ShortcutOverride makes Qt deliver the key as an ordinary key press
            // instead of firing the shortcut. This is how Ctrl+C gets to eventFilter or
            // keyPressEvent.
            event->accept();
            return true;
        }
    }
    return QDialog::event(event);
}

void CShowTagDialog::setVisible(bool visible)
{
    // Must come before the base class call, on showing and on hiding alike, while the visibility
    // is still the old one.
    m_keyboard.BeforeVisible(*this, visible);
    QDialog::setVisible(visible);
    if (visible)
        activateWindow();
}

bool CShowTagDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps the press from the table. With the focus on another control, the copy
    // keys come through keyPressEvent, if that control does not use them itself.
    if (watched == m_list && event->type() == QEvent::KeyPress && IsCopyKey(*static_cast<QKeyEvent*>(event)))
    {
        OnCopyTagValue();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CShowTagDialog::keyPressEvent(QKeyEvent* event)
{
    if (IsCopyKey(*event))
    {
        OnCopyTagValue();
        return;
    }
    // The keypad's Enter carries KeypadModifier, so that flag is masked off; Enter with Shift,
    // Ctrl or Alt goes to QDialog.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
    {
        OnOK();
        return;
    }
    // Escape is handled here by QDialog, which rejects the dialog; with WA_DeleteOnClose that
    // destroys it as Close does.
    QDialog::keyPressEvent(event);
}

void CShowTagDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    OnSize(width(), height());
}

void CShowTagDialog::OnSize(int cx, int cy)
{
    const QRect list = m_list->geometry();
    // Undoes the margin sum of the constructor: with a margin of 10 and cx 800, the last pixel is
    // 800 - 10 - 1 = 789. The top left corner stays.
    m_list->setGeometry(QRect(list.topLeft(), QPoint(cx - m_listRight - 1, cy - m_listBottom - 1)));
    int others = 0;
    for (int column = 0; column < TagListModel::ColumnValue; ++column)
        others += m_list->columnWidth(column);
    const int wanted = m_list->width() - others - kValueColumnGap;
    // The column only grows. In a narrowed window it keeps its width and the list scrolls
    // sideways, and a width the user dragged beyond the wanted one is kept.
    if (m_list->columnWidth(TagListModel::ColumnValue) < wanted)
        m_list->setColumnWidth(TagListModel::ColumnValue, wanted);

    const QSize close = m_close->size();
    // move() takes the top left corner, so the button's own size comes off as well: 800 - 10 - 100
    // = 690 for a button 100 wide.
    m_close->move(cx - m_closeRight - close.width(), cy - m_closeBottom - close.height());
    m_search->move(m_search->x(), cy - m_searchBottom - m_search->height());
    m_itemCombo->move(cx - m_comboRight - m_itemCombo->width(), m_itemCombo->y());
}
