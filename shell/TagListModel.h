#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QTimer>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "dicomdata/privacy/PatientPrivacy.h"
#include "dicomdata/records/DicomTagList.h"
#include "shell/TagListFilter.h"

/// The rows of one tag listing as a table: tag, VR, VM, length, description and value of each
/// element, a filter over the six texts as shown, and the values that identify the patient
/// (PatientPrivacy) hidden while patient data is, with the patient masked in every other value
/// (PatientPrivacy::PatientMask): the filter finds only what shows.
/// A row costs what is shown or searched: the texts of the rows on screen are kept (at most
/// kMadeRowsKept), a searched row's texts only while it is matched (TagListFilter). A filter
/// matches rows, and the view takes those found, in stretches of at most kStretchNs, the viewer's
/// budget for a turn of the event loop: what the first stretch finds shows at once, the others
/// follow between events, so each keystroke takes effect at once whatever the listing's size.
/// Clearing the filter lets go of all it kept. UI thread only.
class TagListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        ColumnTag,
        ColumnVR,
        ColumnVM,
        ColumnLength,
        ColumnDescription,
        ColumnValue,
        ColumnCount
    };

    /// Nanoseconds of a steady clock.
    using Clock = std::function<std::int64_t()>;

    /// The longest a filter holds the UI thread at a time (ReportPacer's budget).
    static constexpr std::int64_t kStretchNs = 50'000'000;
    /// Rows whose texts are kept for showing; more than any window shows at once.
    static constexpr std::size_t kMadeRowsKept = 1024;

    explicit TagListModel(QObject* parent = nullptr);

    /// Replaces every row; none is shown until the next Refresh. `identifying`: the rows are the
    /// items of an identifying sequence, so each of them identifies the patient.
    void SetRows(QevDatapackage::DicomTagRows rows, bool identifying = false);
    /// Whose ID and name the other values must not show while patient data is hidden; nobody's
    /// until set. Kept for later SetRows.
    void SetPatientMask(QevDatapackage::PatientPrivacy::PatientMask mask);
    /// The mask of the patient the rows name (PatientIdentity: names, other names, IDs, other IDs,
    /// accession number and birth date); masks nothing when they hold none of them.
    QevDatapackage::PatientPrivacy::PatientMask ListedPatientMask() const;
    /// Shows, in their order, the rows of which at least one text as shown contains `filter`
    /// in any case (all rows for an empty filter); while `hidePatientData` is set, identifying
    /// values read PatientPrivacy::kHiddenText and the others have the patient masked. Rows left
    /// when a stretch's time is up are matched later, between events.
    void Refresh(const QString& filter, bool hidePatientData);
    /// Rows are left that the filter has not matched yet.
    bool IsFiltering() const { return m_nextToMatch < m_rows.Size(); }
    /// Rows the filter has matched so far (all of them once it is done).
    std::size_t GetSearchedRowCount() const { return m_showAll ? m_rows.Size() : m_nextToMatch; }
    /// For tests: the clock the stretches are measured with.
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    /// The text shown in a cell; empty outside the table.
    QString Text(int row, int column) const;
    /// The element of a shown row, made now; none outside the table.
    std::optional<QevDatapackage::DicomTagRow> Row(int row) const;
    /// Rows of the last SetRows, shown or not.
    int GetAllRowCount() const { return static_cast<int>(m_rows.Size()); }
    /// Rows whose texts are kept now.
    int GetMadeRowCount() const { return static_cast<int>(m_made.size()); }
    /// Bytes the filter keeps: the rows it found and the names it has looked up.
    std::size_t GetFilterBytes() const;
    /// The patient's mask (SetPatientMask) and every value of the identifying rows of the last
    /// SetRows, names as names.
    QevDatapackage::PatientPrivacy::PatientMask IdentifyingValuesMask() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Made
    {
        std::array<QString, ColumnCount> texts;
        QString maskedValue; // the value with the patient masked
        bool patientData = false;
    };

    /// The texts of listed row `index`, made on first use; kept until kMadeRowsKept are.
    const Made& MadeAt(std::size_t index) const;
    /// `value` of listed row `index` with the patient masked in it, as its element takes it.
    std::string MaskedValue(std::size_t index, const std::string& value) const;
    /// The listed row shown as `row`.
    std::size_t Listed(int row) const
    {
        return m_showAll ? static_cast<std::size_t>(row) : m_shown[static_cast<std::size_t>(row)];
    }
    bool IsPatientData(std::size_t index) const;
    /// Matches rows against the filter until the turn of the event loop that began at `turnStart`
    /// (on m_clock) has taken kStretchNs, a row at least, and shows those that match.
    void MatchStretch(std::int64_t turnStart);
    /// Lets go of what the last filter kept.
    void ForgetFilter();

    QevDatapackage::DicomTagRows m_rows;
    bool m_identifying = false;
    mutable std::unordered_map<std::size_t, Made> m_made; // by listed row
    bool m_showAll = true;                                // no filter: every listed row shows, in order
    std::vector<std::uint32_t> m_shown;                   // else the listed rows that match
    TagListFilter m_filter;
    std::size_t m_nextToMatch = 0;
    QTimer m_nextStretch;
    std::int64_t m_turnStart = 0; // of the last stretch
    // What the view takes to add rows, for each row it then shows: a guess on the safe side until it
    // shows kRowsMeasured.
    static constexpr std::size_t kRowsMeasured = 1000;
    std::int64_t m_showNsPerRow = 100;
    bool m_hidePatientData = false;
    QevDatapackage::PatientPrivacy::PatientMask m_mask;
    Clock m_clock;
};
