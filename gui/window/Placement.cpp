#include "Placement.h"

#include <algorithm>
#include <cmath>

QRect PlaceWindow(const QRect& available, double scale, const QRect& designed)
{
    if (!(scale > 0))
        scale = 1;
    // The logical pixels wholly inside the available area.
    const int left = static_cast<int>(std::ceil(available.x() / scale));
    const int top = static_cast<int>(std::ceil(available.y() / scale));
    const int right = static_cast<int>(std::floor((available.x() + available.width()) / scale));
    const int bottom = static_cast<int>(std::floor((available.y() + available.height()) / scale));
    const QRect area(QPoint(left, top),
                     QSize(std::max(0, right - left), std::max(0, bottom - top)));

    const QSize size = designed.size().boundedTo(area.size());
    const int x = std::clamp(designed.x(), area.left(), area.x() + area.width() - size.width());
    const int y = std::clamp(designed.y(), area.top(), area.y() + area.height() - size.height());
    return QRect(QPoint(x, y), size);
}
