#include "shell/TagListModel.h"

#include <QTimer>

#include <algorithm>
#include <utility>

#include "dicomdata/privacy/PatientPrivacy.h"
#include "foundation/SteadyClock.h"
#include "shell/ReportPacer.h"

namespace
{

const char* const kHeaders[TagListModel::ColumnCount] = {"Tag ID", "VR", "VM", "Length", "Description", "Value"};

static_assert(TagListModel::kStretchNs == ReportPacer::kBudgetNs, "one budget for a turn of the event loop");

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TagListModel::TagListModel(QObject* parent) : QAbstractTableModel(parent), m_clock(VornDicomCommon::SteadyNs)
{
    // A timer of no interval rather than a posted call: the timers that came due meanwhile run
    // first, so two stretches never follow each other without the event loop's turn between. It
    // runs after the last stretch too: until it has, a keystroke shares that stretch's turn.
    m_nextStretch.setSingleShot(true);
    m_nextStretch.setInterval(0);
    connect(&m_nextStretch, &QTimer::timeout, this, [this] {
        if (IsFiltering())
            MatchStretch(m_clock());
    });
}

void TagListModel::SetRows(QevDatapackage::DicomTagRows rows, bool identifying)
{
    beginResetModel();
    m_nextStretch.stop();
    ForgetFilter();
    m_showAll = false;
    m_rows = std::move(rows);
    m_nextToMatch = m_rows.Size();
    m_identifying = identifying;
    m_made.clear();
    endResetModel();
}

bool TagListModel::IsPatientData(std::size_t index) const
{
    return m_identifying || QevDatapackage::PatientPrivacy::IsIdentifying(m_rows.Group(index), m_rows.Element(index));
}

const TagListModel::Made& TagListModel::MadeAt(std::size_t index) const
{
    const auto found = m_made.find(index);
    if (found != m_made.end())
        return found->second;
    // Far more than a window shows: the rows on screen stay, whichever were shown before go.
    if (m_made.size() >= kMadeRowsKept)
        m_made.clear();
    Made& made = m_made[index];
    const QevDatapackage::DicomTagRow row = m_rows.Row(index);
    made.texts = {FromUtf8(row.tagId),  FromUtf8(row.vr),          FromUtf8(row.vm),
                  FromUtf8(row.length), FromUtf8(row.description), FromUtf8(row.value)};
    made.patientData = IsPatientData(index);
    made.maskedValue = m_mask.IsEmpty() ? made.texts[ColumnValue] : FromUtf8(MaskedValue(index, row.value));
    return made;
}

std::string TagListModel::MaskedValue(std::size_t index, const std::string& value) const
{
    return m_mask.Apply(value, QevDatapackage::PatientPrivacy::TextKindOf(m_rows.Group(index), m_rows.Element(index)));
}

void TagListModel::SetPatientMask(QevDatapackage::PatientPrivacy::PatientMask mask)
{
    beginResetModel();
    m_mask = std::move(mask);
    m_made.clear();
    endResetModel();
}

QevDatapackage::PatientPrivacy::PatientMask TagListModel::ListedPatientMask() const
{
    const auto value = [this](std::uint16_t group, std::uint16_t element) {
        const std::size_t index = m_rows.Find(group, element);
        return index < m_rows.Size() ? m_rows.Value(index) : std::string();
    };
    QevDatapackage::PatientIdentity identity;
    identity.patientId = value(0x0010, 0x0020);
    identity.patientName = value(0x0010, 0x0010);
    identity.otherPatientIds = value(0x0010, 0x1000);
    identity.otherPatientNames = value(0x0010, 0x1001);
    identity.accessionNumber = value(0x0008, 0x0050);
    identity.birthDate = value(0x0010, 0x0030);
    return QevDatapackage::PatientPrivacy::PatientMask(identity);
}

void TagListModel::ForgetFilter()
{
    std::vector<std::uint32_t>().swap(m_shown);
    m_filter.Clear();
}

void TagListModel::Refresh(const QString& filter, bool hidePatientData)
{
    // While the next stretch of the filter this one replaces waits for its timer, no timer has run
    // since the last stretch: the two share a turn of the event loop.
    const std::int64_t turnStart = m_nextStretch.isActive() ? m_turnStart : m_clock();
    beginResetModel();
    m_nextStretch.stop();
    m_hidePatientData = hidePatientData;
    m_shown.clear();
    m_showAll = filter.isEmpty();
    m_nextToMatch = m_showAll ? m_rows.Size() : 0;
    if (m_showAll)
        ForgetFilter();
    else
        m_filter.Start(filter, hidePatientData,
                       [this](std::size_t index, const std::string& value) { return MaskedValue(index, value); });
    endResetModel();
    if (!m_showAll)
        MatchStretch(turnStart);
}

void TagListModel::MatchStretch(std::int64_t turnStart)
{
    m_turnStart = turnStart;
    const std::size_t size = m_rows.Size();
    const std::int64_t end = turnStart + kStretchNs;
    std::vector<std::uint32_t> found;
    // A row at least, then as many as the time allows, the view's share kept once a row is found
    // (at most half the stretch): it goes through every row shown to take new ones.
    std::int64_t showing = 0;
    while (m_nextToMatch < size)
    {
        const std::size_t index = m_nextToMatch++;
        if (m_filter.Matches(m_rows, index, IsPatientData(index)))
        {
            found.push_back(static_cast<std::uint32_t>(index));
            const auto rows = static_cast<std::int64_t>(m_shown.size() + found.size());
            showing = std::min(rows * m_showNsPerRow, kStretchNs / 2);
        }
        if (m_clock() + showing >= end)
            break;
    }
    if (!found.empty())
    {
        const std::int64_t before = m_clock();
        const int first = static_cast<int>(m_shown.size());
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(found.size()) - 1);
        m_shown.insert(m_shown.end(), found.begin(), found.end());
        endInsertRows();
        // What a few rows take is mostly the view's fixed share.
        if (m_shown.size() >= kRowsMeasured)
            m_showNsPerRow =
                std::max<std::int64_t>(1, (m_clock() - before) / static_cast<std::int64_t>(m_shown.size()));
    }
    m_nextStretch.start();
}

QString TagListModel::Text(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= ColumnCount)
        return QString();
    const Made& made = MadeAt(Listed(row));
    if (column == ColumnValue && m_hidePatientData)
        return made.patientData ? QString::fromLatin1(QevDatapackage::PatientPrivacy::kHiddenText) : made.maskedValue;
    return made.texts[column];
}

QevDatapackage::PatientPrivacy::PatientMask TagListModel::IdentifyingValuesMask() const
{
    QevDatapackage::PatientPrivacy::PatientMask mask = m_mask;
    for (std::size_t index = 0; index < m_rows.Size(); ++index)
    {
        if (!IsPatientData(index))
            continue;
        const std::string value = m_rows.Value(index);
        if (value.empty())
            continue;
        if (std::string(m_rows.VRName(index)) == "PN")
            mask.AddPersonName(value);
        else if (m_rows.Group(index) == 0x0010 && (m_rows.Element(index) == 0x0020 || m_rows.Element(index) == 0x1000))
            mask.AddPatientId(value); // an ID of 1 or 2 characters too
        else
            mask.AddValue(value);
    }
    return mask;
}

std::optional<QevDatapackage::DicomTagRow> TagListModel::Row(int row) const
{
    if (row < 0 || row >= rowCount())
        return std::nullopt;
    return m_rows.Row(Listed(row));
}

std::size_t TagListModel::GetFilterBytes() const
{
    return m_shown.capacity() * sizeof(std::uint32_t) + m_filter.GetBytes();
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
