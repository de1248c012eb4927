#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dicomdata/DicomTagList.h"
#include "dicomdata/PatientPrivacy.h"

/// The rows of one tag listing as a table: tag, VR, VM, length, description and value of each
/// element, a filter over the six texts as shown, and the values that identify the patient
/// (PatientPrivacy) hidden while patient data is, with the patient masked in every other value
/// (PatientPrivacy::PatientMask): the filter finds only what shows.
/// Every row is made once (with its upper-case texts); a filter only picks rows, so a listing of
/// tens of thousands of elements follows each keystroke. UI thread only.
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

    /// Replaces every row; none is shown until the next Refresh. `identifying`: the rows are the
    /// items of an identifying sequence, so each of them identifies the patient.
    void SetRows(std::vector<QevDatapackage::DicomTagRow> rows, bool identifying = false);
    /// Whose ID and name the other values must not show while patient data is hidden; nobody's
    /// until set. Kept for later SetRows.
    void SetPatientMask(QevDatapackage::PatientPrivacy::PatientMask mask);
    /// The mask of the patient whose Patient ID and Patient's Name the rows hold (masks nothing
    /// when they hold neither).
    QevDatapackage::PatientPrivacy::PatientMask ListedPatientMask() const;
    /// Shows, in their order, the rows of which at least one text as shown contains `filter`
    /// in any case (all rows for an empty filter); while `hidePatientData` is set, identifying
    /// values read PatientPrivacy::kHiddenText and the others have the patient masked.
    void Refresh(const QString& filter, bool hidePatientData);

    /// The text shown in a cell; empty outside the table.
    QString Text(int row, int column) const;
    /// The element of a shown row; null outside the table.
    const QevDatapackage::DicomTagRow* Row(int row) const;
    /// Rows made by the last SetRows, shown or not.
    int GetAllRowCount() const { return static_cast<int>(m_rows.size()); }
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

    bool Masked(const Entry& entry) const { return m_hidePatientData && entry.patientData; }
    bool Matches(const Entry& entry, const QString& upperFilter) const;
    void MaskValue(Entry& entry) const;

    std::vector<Entry> m_rows;
    std::vector<int> m_shown; // indexes into m_rows
    bool m_hidePatientData = false;
    QevDatapackage::PatientPrivacy::PatientMask m_mask;
};
