#include "shell/TagListModel.h"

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

void TagListModel::SetRows(std::vector<QevDatapackage::DicomTagRow> rows, bool identifying)
{
    beginResetModel();
    m_shown.clear();
    m_rows.clear();
    m_rows.reserve(rows.size());
    for (QevDatapackage::DicomTagRow& row : rows)
    {
        Entry entry;
        entry.texts = {FromUtf8(row.tagId),  FromUtf8(row.vr),          FromUtf8(row.vm),
                       FromUtf8(row.length), FromUtf8(row.description), FromUtf8(row.value)};
        for (int column = 0; column < ColumnCount; ++column)
            entry.upper[column] = entry.texts[column].toUpper();
        entry.patientData = identifying || QevDatapackage::PatientPrivacy::IsIdentifying(row.group, row.element);
        entry.row = std::move(row);
        m_rows.push_back(std::move(entry));
    }
    endResetModel();
}

bool TagListModel::Matches(const Entry& entry, const QString& upperFilter) const
{
    for (int column = 0; column < ColumnCount; ++column)
    {
        if (column == ColumnValue && Masked(entry))
        {
            if (QString::fromLatin1(QevDatapackage::PatientPrivacy::kHiddenText).contains(upperFilter))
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
    m_hidePatientData = hidePatientData;
    const QString upperFilter = filter.toUpper();
    m_shown.clear();
    m_shown.reserve(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i)
    {
        if (upperFilter.isEmpty() || Matches(m_rows[i], upperFilter))
            m_shown.push_back(static_cast<int>(i));
    }
    endResetModel();
}

QString TagListModel::Text(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= ColumnCount)
        return QString();
    const Entry& entry = m_rows[static_cast<size_t>(m_shown[static_cast<size_t>(row)])];
    if (column == ColumnValue && Masked(entry))
        return QString::fromLatin1(QevDatapackage::PatientPrivacy::kHiddenText);
    return entry.texts[column];
}

std::vector<std::string> TagListModel::GetIdentifyingValues() const
{
    std::vector<std::string> values;
    for (const Entry& entry : m_rows)
        if (entry.patientData && !entry.row.value.empty())
            values.push_back(entry.row.value);
    return values;
}

const QevDatapackage::DicomTagRow* TagListModel::Row(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    return &m_rows[static_cast<size_t>(m_shown[static_cast<size_t>(row)])].row;
}

int TagListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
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
