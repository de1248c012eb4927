/*
 * Paints a study's two lines on a navigation tile. Refresh reads the lines from the study into
 * members, and paintEvent draws those, so a change in the study shows only after Refresh. Font and
 * cut depend on the tile's width and are worked out anew at each paint.
 */
#include "shell/StudyPanel.h"

#include <QFontMetrics>
#include <QPainter>

#include "dicomdata/records/QevDicomStudy.h"
#include "shell/DateTimeFormat.h"
#include "shell/TileFonts.h"

namespace
{
constexpr int kIndent = 12;
constexpr int kTextLeft = kIndent + 1;
const QColor kBackground(64, 64, 64);
const QColor kFace(92, 92, 92);
const QColor kText(255, 255, 255);
} // namespace

StudyPanel::StudyPanel(QWidget* parent) : QWidget(parent)
{
    // Qt then does not clear the tile before a paint, so paintEvent must fill the whole rectangle,
    // even when there is no study.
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

QFont StudyPanel::GetLineFont(const std::string& line) const
{
    // The room runs from kTextLeft to the right edge, the same as that of the box drawn in and of
    // the cut in ShownIn.
    return TileFonts::Narrowed(TileFonts::Bold(12), QString::fromStdString(line), width() - kTextLeft);
}

QString StudyPanel::GetShownLine(const std::string& line) const
{
    return ShownIn(GetLineFont(line), line);
}

QString StudyPanel::ShownIn(const QFont& font, const std::string& line) const
{
    return TileFonts::FitText(QFontMetrics(font), QString::fromStdString(line), width() - kTextLeft);
}

void StudyPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    // A study that has gone since the last Refresh leaves the bare background, though the members
    // still hold its lines.
    if (!GetStudy())
        return;
    const QRect working(kIndent, 0, width() - kIndent, height() - 1);
    painter.fillRect(working, kFace);
    painter.setPen(kText);
    // Measured in the font before narrowing, so both lines get boxes of one height.
    const int cy = QFontMetrics(TileFonts::Bold(12)).height();
    const auto drawLine = [&](const std::string& text, int centre) {
        const QRect box(kTextLeft, centre - cy / 2 - 1, width() - kTextLeft, cy + 2);
        const QFont font = GetLineFont(text);
        painter.setFont(font);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, ShownIn(font, text));
    };
    // At a height of 51 the face is 50 high, so the lines are centred at 16 and 37.
    drawLine(m_firstLine, static_cast<int>(working.height() / 6.0 * 2));
    drawLine(m_secondLine, static_cast<int>(working.height() / 6.0 * 4.5));
}
