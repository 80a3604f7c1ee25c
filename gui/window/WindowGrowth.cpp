#include "WindowGrowth.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>

namespace {
// A growing control never shrinks below this, should the window be smaller than
// designed (a screen smaller than the window).
constexpr int SmallestGrown = 30;

void Span(WindowGrowth::Edge edge, int growth, int& start, int& length)
{
    if (edge == WindowGrowth::Moves)
        start += growth;
    else if (edge == WindowGrowth::Grows)
        length = std::max(std::min(length, SmallestGrown), length + growth);
}
} // namespace

WindowGrowth::WindowGrowth(QWidget* area) : QObject(area), m_area(area), m_designed(area->size())
{
    area->installEventFilter(this);
}

void WindowGrowth::add(QWidget* control, Edge horizontal, Edge vertical)
{
    m_controls.push_back({control, control->geometry(), horizontal, vertical});
}

bool WindowGrowth::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_area && event->type() == QEvent::Resize)
        apply();
    return QObject::eventFilter(watched, event);
}

void WindowGrowth::apply()
{
    const QSize growth = m_area->size() - m_designed;
    for (const Control& control : m_controls) {
        if (!control.widget)
            continue;
        int x = control.designed.x(), width = control.designed.width();
        int y = control.designed.y(), height = control.designed.height();
        Span(control.horizontal, growth.width(), x, width);
        Span(control.vertical, growth.height(), y, height);
        control.widget->setGeometry(x, y, width, height);
    }
}
