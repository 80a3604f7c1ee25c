#pragma once

#include <QRect>

// Where a window goes whose designed outer frame is `designed` (in logical pixels),
// on a screen whose available area is `available` in device pixels, at `scale`
// device pixels per logical pixel. The designed place when the whole frame fits in
// the area; otherwise moved into the area, and shrunk to it where it is larger.
// The result is in logical pixels and lies wholly inside the area.
QRect PlaceWindow(const QRect& available, double scale, const QRect& designed);
