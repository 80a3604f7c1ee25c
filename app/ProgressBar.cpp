/*
 * Advances a progress bar step by step and paints it empty while its range is empty.
 */
#include "ProgressBar.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>

void ProgressBar::stepIt()
{
    // From 95 in a range of 0 to 100, a step of 10 gives 105 and wraps to 0.
    const int next = value() + m_step;
    setValue(next > maximum() ? minimum() : next);
}

void ProgressBar::paintEvent(QPaintEvent* event)
{
    if (minimum() != maximum()) {
        QProgressBar::paintEvent(event);
        return;
    }
    // Qt draws a range of 0 to 0 as a moving busy bar; 0 of 1 gives a still, empty one.
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    option.minimum = 0;
    option.maximum = 1;
    option.progress = 0;
    option.styleObject = nullptr; // no animation
    QStylePainter painter(this);
    painter.drawControl(QStyle::CE_ProgressBar, option);
}
