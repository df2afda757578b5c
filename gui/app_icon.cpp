/*
 * Paints the icon with QPainter on the first call and hands out the same pixmap from then on.
 * Because the painting happens inside a static initialiser, Qt's GUI application object has to
 * exist before either function is first called.
 */
#include "gui/app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

QPixmap AppIconPixmap() {
    static const QPixmap icon = [] {
        QPixmap pm(64, 64);
        // A new pixmap's pixels are undefined; this keeps the corners outside the rounded frame
        // see-through.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // A rounded photo frame with a sky, a sun and two hills.
        QLinearGradient sky(0, 4, 0, 60);
        sky.setColorAt(0, QColor(40, 110, 200));
        sky.setColorAt(1, QColor(150, 210, 250));
        p.setPen(QPen(QColor(30, 30, 40), 3));
        p.setBrush(sky);
        // The 3-wide pen straddles the edge, so the outline reaches from 1.5 to 62.5 and is not
        // cut off.
        p.drawRoundedRect(QRectF(3, 3, 58, 58), 8, 8);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 200, 40));
        p.drawEllipse(QPointF(44, 20), 8, 8);
        QPainterPath hills;
        hills.moveTo(4.5, 59.5);
        hills.cubicTo(14, 30, 26, 30, 36, 48);
        hills.cubicTo(44, 36, 54, 36, 59.5, 44);
        hills.lineTo(59.5, 59.5);
        hills.closeSubpath();
        p.setBrush(QColor(40, 150, 60));
        p.drawPath(hills);
        // A "V" for vek.
        p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(12, 12), QPointF(20, 30), QPointF(28, 12)}));
        return pm;
    }();
    return icon;
}

QIcon AppIcon() { return QIcon(AppIconPixmap()); }
