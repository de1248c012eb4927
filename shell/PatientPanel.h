#pragma once

#include <QWidget>

#include <memory>
#include <string>

namespace QevDatapackage
{
class QevDicomPatient;
}

/// The navigation pane's tile of one patient: name and birth date on dark grey, both "***" while
/// patient data is hidden. UI thread only.
class PatientPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 51;

    explicit PatientPanel(QWidget* parent = nullptr);

    /// Kept weakly; the tile shows it from the next paint (Refresh).
    void SetPatient(const std::shared_ptr<QevDatapackage::QevDicomPatient>& patient);
    /// Reads the lines and the tooltip again (the hide-patient-data flag or the record changed) and
    /// repaints; a paint only draws what was read here.
    void Refresh();
    /// Empty when it has gone.
    std::shared_ptr<QevDatapackage::QevDicomPatient> GetPatient() const;

    /// The two lines as painted: name and short date, or "***" twice while patient data is hidden.
    std::string GetFirstLine() const;
    std::string GetSecondLine() const;
    /// Empty while patient data is hidden or the patient has gone; else the name, followed by a
    /// line with the birth date as YYYY/MM/DD when it reads as a date.
    std::string GetTooltipText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::weak_ptr<QevDatapackage::QevDicomPatient> m_wpPatient;
    std::string m_firstLine;
    std::string m_secondLine;
    bool m_bReadHidden = false; // the hide-patient-data flag when the lines were read
};
