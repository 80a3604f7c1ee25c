#pragma once

#include <QRect>

class QFont;
class QWidget;

// The form is designed for a text height of 13 pixels at 96 dpi. A desktop font
// taller than that lays the whole form out larger by the ratio of the two, as a
// larger system font did on the form's original platform; Qt's own device pixel
// ratio scales it further on screens of more dots per inch.
inline constexpr int DesignedTextHeight = 13;

// The layout's scale for `desktopFont`: its pixel size over the designed text
// height, never less than 1.
double FormScale(const QFont& desktopFont);

// A designed length, or a rectangle's edges, at `scale`. Edges are scaled one by
// one, so that controls apart at design stay apart and adjoining ones adjoin.
int Scaled(int length, double scale);
QSize Scaled(QSize size, double scale);
QRect Scaled(const QRect& rect, double scale);

// Moves and sizes the designed controls of `area` (its children and those of
// each tab page) by `scale`.
void ScaleControls(QWidget* area, double scale);
