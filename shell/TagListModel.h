#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dicomdata/DicomTagList.h"
#include "dicomdata/PatientPrivacy.h"

/// The rows of one tag listing as a table: tag, VR, VM, length, description and value of each
/// element, a filter over the six texts as shown, and the values that identify the patient
/// (PatientPrivacy) hidden while patient data is, with the patient masked in every other value
/// (PatientPrivacy::PatientMask): the filter finds only what shows.
/// A row is made (with its upper-case texts) when it is first shown or searched, and kept: a listing
/// of a million elements shows at once. A filter picks rows, a slice of them at a time: what the
/// first slice finds shows at once, the other slices follow between events, so each keystroke
/// takes effect at once whatever the listing's size. UI thread only.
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

    explicit TagListModel(QObject* parent = nullptr);

    /// Rows matched by one slice of a filter.
    static constexpr std::size_t kRowsPerSlice = 32768;

    /// Replaces every row; none is shown until the next Refresh. `identifying`: the rows are the
    /// items of an identifying sequence, so each of them identifies the patient.
    void SetRows(QevDatapackage::DicomTagRows rows, bool identifying = false);
    /// Whose ID and name the other values must not show while patient data is hidden; nobody's
    /// until set. Kept for later SetRows.
    void SetPatientMask(QevDatapackage::PatientPrivacy::PatientMask mask);
    /// The mask of the patient whose Patient ID and Patient's Name the rows hold (masks nothing
    /// when they hold neither).
    QevDatapackage::PatientPrivacy::PatientMask ListedPatientMask() const;
    /// Shows, in their order, the rows of which at least one text as shown contains `filter`
    /// in any case (all rows for an empty filter); while `hidePatientData` is set, identifying
    /// values read PatientPrivacy::kHiddenText and the others have the patient masked. Beyond
    /// kRowsPerSlice rows the other slices are matched later, between events.
    void Refresh(const QString& filter, bool hidePatientData);
    /// Rows are left that the filter has not matched yet.
    bool IsFiltering() const { return m_nextToMatch < m_rows.Size(); }

    /// The text shown in a cell; empty outside the table.
    QString Text(int row, int column) const;
    /// The element of a shown row; null outside the table.
    const QevDatapackage::DicomTagRow* Row(int row) const;
    /// Rows of the last SetRows, shown or not.
    int GetAllRowCount() const { return static_cast<int>(m_rows.Size()); }
    /// Rows whose texts have been made so far.
    int GetMadeRowCount() const { return static_cast<int>(m_entries.size()); }
    /// A mask of every value of the identifying rows of the last SetRows, names as names.
    QevDatapackage::PatientPrivacy::PatientMask IdentifyingValuesMask() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Entry
    {
        QevDatapackage::DicomTagRow row;
        std::array<QString, ColumnCount> texts;
        std::array<QString, ColumnCount> upper;
        QString maskedValue; // the value with the patient masked, and its upper case
        QString maskedUpper;
        bool patientData = false;
    };

    /// The entry of listed row `index`, made on first use.
    const Entry& EntryAt(std::size_t index) const;
    /// The listed row shown as `row`.
    std::size_t Listed(int row) const
    {
        return m_showAll ? static_cast<std::size_t>(row) : m_shown[static_cast<std::size_t>(row)];
    }
    bool Masked(const Entry& entry) const { return m_hidePatientData && entry.patientData; }
    bool Matches(const Entry& entry, const QString& upperFilter) const;
    void MaskValue(Entry& entry) const;
    /// Matches the next slice of rows against the filter and shows those that match.
    void MatchSlice();

    QevDatapackage::DicomTagRows m_rows;
    bool m_identifying = false;
    mutable std::unordered_map<std::size_t, std::unique_ptr<Entry>> m_entries; // by listed row, once made
    bool m_showAll = true;            // no filter: every listed row shows, in order
    std::vector<std::size_t> m_shown; // else the listed rows that match
    QString m_upperFilter;
    std::size_t m_nextToMatch = 0;
    std::uint64_t m_refreshes = 0; // tells a slice that a later Refresh took its place
    bool m_hidePatientData = false;
    QevDatapackage::PatientPrivacy::PatientMask m_mask;
};
