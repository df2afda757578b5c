#pragma once
// Twips, the unit the windows' geometry is given in: 1/1440 inch of the screen's logical
// resolution, turned into device-independent pixels here.
#include <QPoint>
#include <QRect>
#include <QSize>

// The logical resolution of the primary screen, in dots per inch (96 when there is no screen).
double LogicalDpi();

int TwipsToPixels(double twips);
double PixelsToTwips(double pixels);
QSize TwipsToPixels(QSize twips);
QPoint TwipsToPixels(QPoint twips);
QRect TwipsToPixels(QRect twips);
