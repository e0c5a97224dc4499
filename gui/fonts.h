#pragma once
// The window is laid out for Tahoma 8 pt. Where fontconfig has no Tahoma it substitutes a
// wider sans serif (DejaVu Sans), which clips the labels; Wine's Tahoma, from Debian's
// fonts-wine, has Tahoma's metrics.
#include <QString>

namespace tavrix {

inline const QString kWineTahoma = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");

// Registers `file` as an application font when no installed family is called Tahoma. Call it
// before the window is built. True when a family called Tahoma is there afterwards.
bool provideTahoma(const QString& file = kWineTahoma);

}  // namespace tavrix
