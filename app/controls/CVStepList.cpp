/*
 * Shows each step's title in a child label and paints the dots beside them itself. m_steps holds
 * titles, hidden flags and labels in order, and m_current is an index into it that counts hidden
 * steps too. restyle() sets colour and weight; relayout() then sets position, shortened text and
 * the widget's height. relayout() and paintEvent() must number the visible rows alike, or the dots
 * drift away from their titles.
 */
#include "controls/CVStepList.h"

#include "controls/CVColor.h"
#include "platform/Localized.h"

#include <QLabel>
#include <QPainter>

#include <algorithm>

CVStepList::CVStepList(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(CVLocalizedString("Steps"));
}

// New steps all start visible. The current index survives if it still fits: index 2 stays with
// three new steps but becomes -1 with two.
void CVStepList::setSteps(const QStringList &steps)
{
    // The list holds bare pointers, so clearing it alone would leave the old labels on the pane as
    // children.
    for (const Step &step : std::as_const(m_steps))
        delete step.label;
    m_steps.clear();
    for (const QString &title : steps) {
        auto *label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->show();
        m_steps.append(Step{title, false, label});
    }
    if (m_current >= m_steps.size())
        m_current = -1;
    // Styling comes first, because relayout() measures the titles in the font it sets.
    restyle();
    relayout();
}

QStringList CVStepList::steps() const
{
    QStringList titles;
    for (const Step &step : m_steps)
        titles << step.title;
    return titles;
}

void CVStepList::setStepTitle(int index, const QString &title)
{
    if (!isValid(index))
        return;
    // The full title is kept here; the label may hold only a shortened copy.
    m_steps[index].title = title;
    relayout();
}

void CVStepList::setStepHidden(int index, bool hidden)
{
    if (!isValid(index) || m_steps.at(index).hidden == hidden)
        return;
    m_steps[index].hidden = hidden;
    relayout();
}

bool CVStepList::isStepHidden(int index) const
{
    return isValid(index) && m_steps.at(index).hidden;
}

void CVStepList::setCurrentStep(int index)
{
    // An index out of range clears the current step. A hidden step can be current, and then no
    // line is highlighted.
    m_current = isValid(index) ? index : -1;
    restyle();
    relayout(); // bold text is wider, so shortened titles are shortened again
}

QLabel *CVStepList::stepLabel(int index) const
{
    return isValid(index) ? m_steps.at(index).label : nullptr;
}

QSize CVStepList::sizeHint() const
{
    const auto shown = std::count_if(m_steps.cbegin(), m_steps.cend(), [](const Step &step) { return !step.hidden; });
    // Five steps with one hidden give 4 x 32 = 128 pixels.
    return QSize(200, static_cast<int>(shown) * kRowHeight);
}

void CVStepList::restyle()
{
    QColor white = CVColor::colorWithHexString(CVColor::kMenuText);
    for (int i = 0; i < m_steps.size(); ++i) {
        const bool current = i == m_current;
        QLabel *label = m_steps.at(i).label;
        // 0.6 becomes alpha 153 of 255 in the style sheet below.
        white.setAlphaF(current ? 1.0 : 0.6);
        // The label's own sheet, so the application's label colour does not win on the dark pane.
        label->setStyleSheet(QStringLiteral("QLabel { color: rgba(%1, %2, %3, %4); font-size: 14px; font-weight: %5; "
                                            "background: transparent; }")
                                 .arg(white.red())
                                 .arg(white.green())
                                 .arg(white.blue())
                                 .arg(white.alpha())
                                 .arg(current ? 700 : 400));
        label->setAccessibleDescription(current ? CVLocalizedString("current step") : QString());
    }
}

void CVStepList::relayout()
{
    // Counts visible lines, not steps: if step 1 is hidden, step 2 takes row 1 at y = 32.
    int row = 0;
    for (const Step &step : std::as_const(m_steps)) {
        step.label->setVisible(!step.hidden);
        if (step.hidden)
            continue;
        // A widget narrower than the indent gives a label of width 0, not a negative one.
        step.label->setGeometry(kTextIndent, row * kRowHeight, qMax(0, width() - kTextIndent), kRowHeight);
        step.label->ensurePolished(); // its sheet sets the font the text is measured in
        // Shortened from the stored title each time, so the text grows back when there is room
        // again.
        step.label->setText(step.label->fontMetrics().elidedText(step.title, Qt::ElideRight, step.label->width()));
        // The whole title, even when the line shows it shortened.
        step.label->setAccessibleName(step.title);
        ++row;
    }
    // As tall as its lines, wherever it sits.
    setFixedHeight(sizeHint().height());
    // The dots belong to this widget, not to the labels, so moving labels does not redraw them.
    update();
}

void CVStepList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // relayout() fixes the height and may so cause another resize; that pass finds the same
    // height, and it ends there.
    relayout();
}

void CVStepList::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor white = CVColor::colorWithHexString(CVColor::kMenuText);
    int row = 0;
    for (int i = 0; i < m_steps.size(); ++i) {
        if (m_steps.at(i).hidden)
            continue;
        const bool current = i == m_current;
        white.setAlphaF(current ? 1.0 : 0.6);
        p.setPen(white);
        // A dot marks each step; the current one is filled.
        const QPointF dot(6, row * kRowHeight + kRowHeight / 2.0 + 0.5);
        // The painter keeps its brush between rows, so the others must clear it or dots after the
        // current one would be filled too.
        p.setBrush(current ? QBrush(white) : Qt::NoBrush);
        // Row 0 has its dot at y = 16.5 and row 1 at 48.5, the middle of each line.
        p.drawEllipse(dot, 4, 4);
        ++row;
    }
}
