#pragma once

#include <QDialog>
#include <QString>

#include "dicomdata/privacy/PatientPrivacy.h"
#include "dicomdata/records/DicomTagList.h"
#include "shell/KeyboardHandBack.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class TagListModel;

/// "Tag List": every element of a dataset, or of one item of a sequence, with tag, VR, VM,
/// length, description and value; a live filter over the six texts; Ctrl+C (or Ctrl+Insert)
/// copies the selected row as "tag <tab> description <tab> value"; a double click on a sequence
/// opens a nested "SQ Tag List" whose chooser picks the item. In its window the keys are its own:
/// of the viewer's command keys only those of every window (the exit keys) act there. While
/// patient data is hidden, the identifying values (PatientPrivacy; every value inside an
/// identifying sequence too) show "***", in the rows and in the window title, and what names the
/// patient (PatientIdentity) is masked inside every other value (PatientPrivacy::PatientMask),
/// which the filter then does not find. Modeless and resizable; deletes itself when closed. UI
/// thread only.
class CShowTagDialog : public QDialog
{
    Q_OBJECT

public:
    enum ControlId
    {
        IDC_CLOSE = 2,
        IDC_TAG_LIST = 135,
        IDC_SEARCH = 136,
        IDC_ITEM_COMBO = 138
    };

    static constexpr const char* kSequenceTitle = "SQ Tag List";
    /// Pixel widths of the first five columns; "Value" gets the rest of the list less 436.
    static constexpr int kColumnWidths[5] = {100, 40, 30, 50, 190};

    /// Lists `list` under `title` (the image's file path, or kSequenceTitle). The creator shows
    /// it; `parent` owns it (it closes with its parent) and keeps it above itself. `identifying`: `list` is a sequence
    /// whose every value identifies the patient. `patient`: whom to mask in the other values; null
    /// for the patient the list's own Patient ID and Patient's Name name.
    CShowTagDialog(const QString& title, QevDatapackage::DicomTagList list, QWidget* parent = nullptr,
                   bool identifying = false, const QevDatapackage::PatientPrivacy::PatientMask* patient = nullptr);

    /// Lists again: the chosen item of a sequence, the search text, the hide-patient-data flag.
    void RefreshTagList();
    /// Enter: empties the search box and lists everything.
    void OnOK();
    void OnSelChangeItemCombo();
    /// A double click on a row: a nested dialog, shown, for a sequence row; null for another row.
    CShowTagDialog* OnDblClkTagList(int row);
    /// Puts the first selected row on the clipboard; nothing without a selection.
    void OnCopyTagValue();

    QTableView* GetTagList() const { return m_list; }
    TagListModel* GetModel() const { return m_model; }
    QLineEdit* GetSearchBox() const { return m_search; }
    QComboBox* GetItemCombo() const { return m_itemCombo; }
    QPushButton* GetCloseButton() const { return m_close; }

    /// Takes the keyboard as it shows and hands it back to its opener as it hides
    /// (KeyboardHandBack): without a window manager nothing else moves it, and the opener's keys
    /// would act while the list is up.
    void setVisible(bool visible) override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void InsertTagListCtrl_i();
    void OnSize(int cx, int cy);

    QevDatapackage::DicomTagList m_source;
    QString m_title;
    bool m_identifying = false;
    bool m_patientGiven = false; // else m_patient comes from the listed rows
    QevDatapackage::PatientPrivacy::PatientMask m_patient;
    int m_listedItem = -1; // the sequence item whose rows the model holds; -1 before the first
    bool m_rowsMade = false;

    // Qt children.
    QTableView* m_list = nullptr;
    TagListModel* m_model = nullptr;
    QLineEdit* m_search = nullptr;
    KeyboardHandBack m_keyboard;
    QPushButton* m_close = nullptr;
    QComboBox* m_itemCombo = nullptr;
    QLabel* m_label = nullptr;

    // Distances kept while the window is resized: the list's right and bottom margins, the Close
    // button's right and bottom margins, the search box's bottom margin, the chooser's right margin.
    int m_listRight = 0;
    int m_listBottom = 0;
    int m_closeRight = 0;
    int m_closeBottom = 0;
    int m_searchBottom = 0;
    int m_comboRight = 0;
};
