#include "shell/TagListModel.h"

#include <QTimer>

#include <algorithm>
#include <utility>

#include "dicomdata/PatientPrivacy.h"

namespace
{

const char* const kHeaders[TagListModel::ColumnCount] = {"Tag ID", "VR", "VM", "Length", "Description", "Value"};

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TagListModel::TagListModel(QObject* parent) : QAbstractTableModel(parent)
{
}

void TagListModel::SetRows(QevDatapackage::DicomTagRows rows, bool identifying)
{
    beginResetModel();
    ++m_refreshes;
    m_showAll = false;
    m_shown.clear();
    m_upperFilter.clear();
    m_rows = std::move(rows);
    m_nextToMatch = m_rows.Size();
    m_identifying = identifying;
    m_entries.clear();
    endResetModel();
}

const TagListModel::Entry& TagListModel::EntryAt(std::size_t index) const
{
    std::unique_ptr<Entry>& made = m_entries[index];
    if (made)
        return *made;
    made = std::make_unique<Entry>();
    Entry& entry = *made;
    entry.row = m_rows.Row(index);
    const QevDatapackage::DicomTagRow& row = entry.row;
    entry.texts = {FromUtf8(row.tagId),  FromUtf8(row.vr),          FromUtf8(row.vm),
                   FromUtf8(row.length), FromUtf8(row.description), FromUtf8(row.value)};
    for (int column = 0; column < ColumnCount; ++column)
        entry.upper[column] = entry.texts[column].toUpper();
    entry.patientData = m_identifying || QevDatapackage::PatientPrivacy::IsIdentifying(row.group, row.element);
    MaskValue(entry);
    return entry;
}

void TagListModel::MaskValue(Entry& entry) const
{
    if (m_mask.IsEmpty())
    {
        entry.maskedValue = entry.texts[ColumnValue];
        entry.maskedUpper = entry.upper[ColumnValue];
        return;
    }
    entry.maskedValue = FromUtf8(m_mask.Apply(entry.row.value));
    entry.maskedUpper = entry.maskedValue.toUpper();
}

void TagListModel::SetPatientMask(QevDatapackage::PatientPrivacy::PatientMask mask)
{
    beginResetModel();
    m_mask = std::move(mask);
    for (const auto& made : m_entries)
        MaskValue(*made.second);
    endResetModel();
}

QevDatapackage::PatientPrivacy::PatientMask TagListModel::ListedPatientMask() const
{
    const auto value = [this](std::uint16_t group, std::uint16_t element) {
        const std::size_t index = m_rows.Find(group, element);
        return index < m_rows.Size() ? EntryAt(index).row.value : std::string();
    };
    return QevDatapackage::PatientPrivacy::PatientMask(value(0x0010, 0x0020), value(0x0010, 0x0010));
}

bool TagListModel::Matches(const Entry& entry, const QString& upperFilter) const
{
    for (int column = 0; column < ColumnCount; ++column)
    {
        if (column == ColumnValue && m_hidePatientData)
        {
            const QString shown =
                Masked(entry) ? QString::fromLatin1(QevDatapackage::PatientPrivacy::kHiddenText) : entry.maskedUpper;
            if (shown.contains(upperFilter))
                return true;
            continue;
        }
        if (entry.upper[column].contains(upperFilter))
            return true;
    }
    return false;
}

void TagListModel::Refresh(const QString& filter, bool hidePatientData)
{
    beginResetModel();
    ++m_refreshes;
    m_hidePatientData = hidePatientData;
    m_upperFilter = filter.toUpper();
    m_shown.clear();
    m_showAll = m_upperFilter.isEmpty();
    m_nextToMatch = m_showAll ? m_rows.Size() : 0;
    endResetModel();
    if (!m_showAll)
        MatchSlice();
}

void TagListModel::MatchSlice()
{
    const std::size_t end = std::min(m_rows.Size(), m_nextToMatch + kRowsPerSlice);
    std::vector<std::size_t> found;
    for (std::size_t index = m_nextToMatch; index < end; ++index)
    {
        if (Matches(EntryAt(index), m_upperFilter))
            found.push_back(index);
    }
    m_nextToMatch = end;
    if (!found.empty())
    {
        const int first = static_cast<int>(m_shown.size());
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(found.size()) - 1);
        m_shown.insert(m_shown.end(), found.begin(), found.end());
        endInsertRows();
    }
    if (!IsFiltering())
        return;
    // The next slice after the events waiting now, unless another listing or filter came first.
    QTimer::singleShot(0, this, [this, refresh = m_refreshes] {
        if (refresh == m_refreshes)
            MatchSlice();
    });
}

QString TagListModel::Text(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= ColumnCount)
        return QString();
    const Entry& entry = EntryAt(Listed(row));
    if (column == ColumnValue && m_hidePatientData)
        return Masked(entry) ? QString::fromLatin1(QevDatapackage::PatientPrivacy::kHiddenText) : entry.maskedValue;
    return entry.texts[column];
}

QevDatapackage::PatientPrivacy::PatientMask TagListModel::IdentifyingValuesMask() const
{
    QevDatapackage::PatientPrivacy::PatientMask mask;
    for (std::size_t index = 0; index < m_rows.Size(); ++index)
    {
        if (!m_identifying &&
            !QevDatapackage::PatientPrivacy::IsIdentifying(m_rows.Group(index), m_rows.Element(index)))
            continue;
        const QevDatapackage::DicomTagRow& row = EntryAt(index).row;
        if (row.value.empty())
            continue;
        if (row.vr == "PN")
            mask.AddPersonName(row.value);
        else
            mask.AddValue(row.value);
    }
    return mask;
}

const QevDatapackage::DicomTagRow* TagListModel::Row(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    return &EntryAt(Listed(row)).row;
}

int TagListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return static_cast<int>(m_showAll ? m_rows.Size() : m_shown.size());
}

int TagListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TagListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    return Text(index.row(), index.column());
}

QVariant TagListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QVariant();
    return QString::fromLatin1(kHeaders[section]);
}
