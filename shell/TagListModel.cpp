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
        MaskValue(entry);
        m_rows.push_back(std::move(entry));
    }
    endResetModel();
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
    for (Entry& entry : m_rows)
        MaskValue(entry);
    endResetModel();
}

QevDatapackage::PatientPrivacy::PatientMask TagListModel::ListedPatientMask() const
{
    std::string id, name;
    for (const Entry& entry : m_rows)
    {
        if (entry.row.group == 0x0010 && entry.row.element == 0x0020)
            id = entry.row.value;
        else if (entry.row.group == 0x0010 && entry.row.element == 0x0010)
            name = entry.row.value;
    }
    return QevDatapackage::PatientPrivacy::PatientMask(id, name);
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
    if (column == ColumnValue && m_hidePatientData)
        return Masked(entry) ? QString::fromLatin1(QevDatapackage::PatientPrivacy::kHiddenText) : entry.maskedValue;
    return entry.texts[column];
}

QevDatapackage::PatientPrivacy::PatientMask TagListModel::IdentifyingValuesMask() const
{
    QevDatapackage::PatientPrivacy::PatientMask mask;
    for (const Entry& entry : m_rows)
    {
        if (!entry.patientData || entry.row.value.empty())
            continue;
        if (entry.row.vr == "PN")
            mask.AddPersonName(entry.row.value);
        else
            mask.AddValue(entry.row.value);
    }
    return mask;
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
