#include "ProgressBar.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>

void ProgressBar::stepIt(long long count)
{
    long long position = value();
    for (long long i = 0; i < count; ++i) {
        const long long next = position + m_step;
        position = next > maximum() ? minimum() : next;
    }
    setValue(static_cast<int>(position));
}

void ProgressBar::paintEvent(QPaintEvent* event)
{
    if (minimum() != maximum()) {
        QProgressBar::paintEvent(event);
        return;
    }
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    option.minimum = 0;
    option.maximum = 1;
    option.progress = 0;
    option.styleObject = nullptr; // no animation
    QStylePainter painter(this);
    painter.drawControl(QStyle::CE_ProgressBar, option);
}
