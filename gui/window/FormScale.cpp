#include "FormScale.h"

#include <QFont>
#include <QFontInfo>
#include <QTabWidget>
#include <QWidget>
#include <cmath>

double FormScale(const QFont& desktopFont)
{
    const int pixelSize = QFontInfo(desktopFont).pixelSize();
    return std::max(1.0, static_cast<double>(pixelSize) / DesignedTextHeight);
}

int Scaled(int length, double scale)
{
    return static_cast<int>(std::lround(length * scale));
}

QSize Scaled(QSize size, double scale)
{
    return {Scaled(size.width(), scale), Scaled(size.height(), scale)};
}

QRect Scaled(const QRect& rect, double scale)
{
    const QPoint topLeft(Scaled(rect.x(), scale), Scaled(rect.y(), scale));
    const QPoint end(Scaled(rect.x() + rect.width(), scale),
                     Scaled(rect.y() + rect.height(), scale));
    return {topLeft, QSize(end.x() - topLeft.x(), end.y() - topLeft.y())};
}

namespace {
void ScaleChildren(QWidget* parent, double scale)
{
    for (QWidget* control : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        control->setGeometry(Scaled(control->geometry(), scale));
}
} // namespace

void ScaleControls(QWidget* area, double scale)
{
    ScaleChildren(area, scale);
    // The tab pages themselves are placed by their tab widget.
    for (QTabWidget* pages : area->findChildren<QTabWidget*>())
        for (int page = 0; page < pages->count(); ++page)
            ScaleChildren(pages->widget(page), scale);
}
