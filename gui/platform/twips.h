#pragma once
// Stands in for the twips of the first design: geometry is given in 1/1440 inch of the
// screen's logical resolution and turned into device-independent pixels here.
#include <QPoint>
#include <QRect>
#include <QSize>

// The logical resolution of the primary screen, in dots per inch (96 when there is no screen).
double LogicalDpi();

int TwipsToPixels(double twips);
// Unrounded, for drawing at fractional positions.
double TwipsToPixelsF(double twips);
double PixelsToTwips(double pixels);
QSize TwipsToPixels(QSize twips);
QPoint TwipsToPixels(QPoint twips);
QRect TwipsToPixels(QRect twips);

// A picture's natural size in hundredths of a millimetre: pixels x 2540 / logical dpi.
double PixelsToHimetric(double pixels);
