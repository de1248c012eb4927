#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dicomdata/DicomTagList.h"

/// The rows of one tag listing as a table: tag, VR, VM, length, description and value of each
/// element, a filter over the six texts as shown, and the values that identify the patient
/// (PatientPrivacy) masked while they are hidden.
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
    /// Shows, in their order, the rows of which at least one text as shown contains `filter`
    /// in any case (all rows for an empty filter); identifying values read
    /// PatientPrivacy::kHiddenText while `hidePatientData` is set.
    void Refresh(const QString& filter, bool hidePatientData);

    /// The text shown in a cell; empty outside the table.
    QString Text(int row, int column) const;
    /// The element of a shown row; null outside the table.
    const QevDatapackage::DicomTagRow* Row(int row) const;
    /// Rows made by the last SetRows, shown or not.
    int GetAllRowCount() const { return static_cast<int>(m_rows.size()); }
    /// The values of the identifying rows of the last SetRows, as listed.
    std::vector<std::string> GetIdentifyingValues() const;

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
        bool patientData = false;
    };

    bool Masked(const Entry& entry) const { return m_hidePatientData && entry.patientData; }
    bool Matches(const Entry& entry, const QString& upperFilter) const;

    std::vector<Entry> m_rows;
    std::vector<int> m_shown; // indexes into m_rows
    bool m_hidePatientData = false;
};
