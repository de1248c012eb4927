#include "shell/StudyPanel.h"

#include <QFontMetrics>
#include <QPainter>

#include "dicomdata/QevDicomStudy.h"
#include "shell/DateTimeFormat.h"
#include "shell/TileFonts.h"

namespace
{
constexpr int kIndent = 12;
const QColor kBackground(64, 64, 64);
const QColor kFace(92, 92, 92);
const QColor kText(255, 255, 255);
} // namespace

StudyPanel::StudyPanel(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StudyPanel::SetStudy(const std::shared_ptr<QevDatapackage::QevDicomStudy>& study)
{
    m_wpStudy = study;
    Refresh();
}

void StudyPanel::Refresh()
{
    m_firstLine = GetFirstLine();
    m_secondLine = GetSecondLine();
    setToolTip(QString::fromStdString(GetTooltipText()));
    update();
}

std::shared_ptr<QevDatapackage::QevDicomStudy> StudyPanel::GetStudy() const
{
    return m_wpStudy.lock();
}

std::string StudyPanel::GetFirstLine() const
{
    const auto study = GetStudy();
    if (!study)
        return std::string();
    return FormatDicomDate(study->GetStudyDate()) + " " + FormatDicomTime(study->GetStudyTime());
}

std::string StudyPanel::GetSecondLine() const
{
    const auto study = GetStudy();
    return study ? std::to_string(study->GetSeriesCount()) + " Series" : std::string();
}

std::string StudyPanel::GetTooltipText() const
{
    return GetFirstLine();
}

void StudyPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    if (!GetStudy())
        return;
    const QRect working(kIndent, 0, width() - kIndent, height() - 1);
    painter.fillRect(working, kFace);
    painter.setFont(TileFonts::Bold(12));
    painter.setPen(kText);
    const QFontMetrics metrics(painter.font());
    const int cy = metrics.height();
    const int left = kIndent + 1;
    const auto drawLine = [&](const std::string& text, int centre) {
        const QRect box(left, centre - cy / 2 - 1, width() - left, cy + 2);
        const QString elided = metrics.elidedText(QString::fromStdString(text), Qt::ElideRight, box.width());
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, elided);
    };
    drawLine(m_firstLine, static_cast<int>(working.height() / 6.0 * 2));
    drawLine(m_secondLine, static_cast<int>(working.height() / 6.0 * 4.5));
}
