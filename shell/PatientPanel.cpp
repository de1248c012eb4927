/*
 * Draws a patient's name and birth date as two lines of cached text. SetPatient stores the patient
 * and calls Refresh, which builds the lines and the tooltip through the getters and asks for a
 * paint. paintEvent draws the cached lines, but calls Refresh first when the privacy flag has
 * changed since they were built.
 */
#include "shell/PatientPanel.h"

#include <QFontMetrics>
#include <QPainter>

#include "dicomdata/privacy/PatientPrivacy.h"
#include "dicomdata/records/QevDicomPatient.h"
#include "shell/DateTimeFormat.h"
#include "shell/TileFonts.h"

#include <cstdint>

namespace
{
constexpr int kIndent = 12;
const QColor kBackground(64, 64, 64);
const QColor kText(223, 223, 223);

// The value of the patient's element, or the hidden text.
std::string Shown(std::uint16_t element, const std::string& value)
{
    using namespace QevDatapackage::PatientPrivacy;
    // Each element is asked for separately, by its number in group 0x0010: 0x0010 is the name,
    // 0x0030 the birth date.
    return IsValueHidden(0x0010, element) ? kHiddenText : value;
}
} // namespace

PatientPanel::PatientPanel(QWidget* parent) : QWidget(parent)
{
    // Qt then does not clear the background, so paintEvent has to fill the whole tile itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PatientPanel::SetPatient(const std::shared_ptr<QevDatapackage::QevDicomPatient>& patient)
{
    m_wpPatient = patient;
    Refresh();
}

void PatientPanel::Refresh()
{
    m_firstLine = GetFirstLine();
    m_secondLine = GetSecondLine();
    m_bReadHidden = QevDatapackage::PatientPrivacy::IsHidden();
    setToolTip(QString::fromStdString(GetTooltipText()));
    update();
}

std::shared_ptr<QevDatapackage::QevDicomPatient> PatientPanel::GetPatient() const
{
    return m_wpPatient.lock();
}

std::string PatientPanel::GetFirstLine() const
{
    const auto patient = GetPatient();
    if (!patient)
        return std::string();
    return Shown(0x0010, patient->GetPatientName());
}

std::string PatientPanel::GetSecondLine() const
{
    const auto patient = GetPatient();
    if (!patient)
        return std::string();
    return Shown(0x0030, FormatDicomDate(patient->GetPatientBirthDate()));
}

std::string PatientPanel::GetTooltipText() const
{
    const auto patient = GetPatient();
    // The tooltip goes by the general flag and is dropped as a whole, where the lines are replaced
    // one by one.
    if (!patient || QevDatapackage::PatientPrivacy::IsHidden())
        return std::string();
    std::string text = patient->GetPatientName();
    const std::string date = FormatDicomDateNumeric(patient->GetPatientBirthDate());
    if (!date.empty())
        text += "\n" + date;
    return text;
}

void PatientPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    // The cached lines may outlive the patient; without this check they would still be drawn.
    if (!GetPatient())
        return;
    // Refresh asks for another paint from within this one. That ends there, because the flag now
    // matches.
    if (m_bReadHidden != QevDatapackage::PatientPrivacy::IsHidden())
        Refresh();
    painter.setFont(TileFonts::Bold(14));
    painter.setPen(kText);
    const QFontMetrics metrics(painter.font());
    const int cy = metrics.height();
    const int workingHeight = height() - 1;
    const int left = kIndent + 1;
    const int right = width();
    const auto drawLine = [&](const std::string& text, int centre) {
        const QRect box(left, centre - cy / 2 - 1, right - left, cy + 2);
        const QString elided = metrics.elidedText(QString::fromStdString(text), Qt::ElideRight, box.width());
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, elided);
    };
    // At a height of 51 the working height is 50, which puts the line centres at 16 and 37.
    drawLine(m_firstLine, static_cast<int>(workingHeight / 3.0));
    drawLine(m_secondLine, static_cast<int>(workingHeight * 0.25 * 3));
}
