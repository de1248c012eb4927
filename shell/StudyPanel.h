#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>

namespace QevDatapackage
{
class QevDicomStudy;
}

/// The navigation pane's tile of one study: its date and time, and its number of series.
/// UI thread only.
class StudyPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 51;

    explicit StudyPanel(QWidget* parent = nullptr);

    /// Kept weakly; the tile shows it from the next paint (Refresh).
    void SetStudy(const std::shared_ptr<QevDatapackage::QevDicomStudy>& study);
    /// Reads the lines and the tooltip again (the study gained a series) and repaints; a paint
    /// only draws what was read here.
    void Refresh();
    /// Empty when it has gone.
    std::shared_ptr<QevDatapackage::QevDicomStudy> GetStudy() const;

    /// The lines as painted: "<date> <time>" and "<n> Series".
    std::string GetFirstLine() const;
    std::string GetSecondLine() const;
    /// The first line; empty when the study has gone.
    std::string GetTooltipText() const;
    /// A line as the tile draws it at its present width, in the font it is drawn in: the tile's
    /// font, narrowed so that a date and time show whole; cut only when even that is too wide.
    QString GetShownLine(const std::string& line) const;
    QFont GetLineFont(const std::string& line) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    /// `line` as drawn in `font` (GetLineFont's) at the present width.
    QString ShownIn(const QFont& font, const std::string& line) const;

    std::weak_ptr<QevDatapackage::QevDicomStudy> m_wpStudy;
    std::string m_firstLine;
    std::string m_secondLine;
};
