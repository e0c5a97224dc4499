#include "gui/fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace tavrix {

bool provideTahoma(const QString& file) {
  const QString tahoma = QStringLiteral("Tahoma");
  if (QFontDatabase::families().contains(tahoma, Qt::CaseInsensitive)) return true;
  const int id = QFontDatabase::addApplicationFont(file);
  return id != -1 && QFontDatabase::applicationFontFamilies(id).contains(tahoma, Qt::CaseInsensitive);
}

}  // namespace tavrix
