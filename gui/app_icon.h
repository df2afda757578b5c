#pragma once
// The application icon: 64 x 64, painted by the program, used by every window and corner box.
#include <QIcon>
#include <QPixmap>

QPixmap AppIconPixmap();
QIcon AppIcon();
