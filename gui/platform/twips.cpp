/*
 * Converts between twips and pixels at the primary screen's logical resolution; at 96 dpi one
 * pixel is 15 twips.
 */
#include "gui/platform/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

double LogicalDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() : 96.0;
}

// Rounds to the nearest pixel: at 96 dpi 100 twips come to 6.67, so 7.
int TwipsToPixels(double twips) { return static_cast<int>(std::lround(twips * LogicalDpi() / 1440.0)); }

double PixelsToTwips(double pixels) { return pixels * 1440.0 / LogicalDpi(); }

QSize TwipsToPixels(QSize twips) { return {TwipsToPixels(twips.width()), TwipsToPixels(twips.height())}; }

QPoint TwipsToPixels(QPoint twips) { return {TwipsToPixels(twips.x()), TwipsToPixels(twips.y())}; }

QRect TwipsToPixels(QRect twips) { return {TwipsToPixels(twips.topLeft()), TwipsToPixels(twips.size())}; }
