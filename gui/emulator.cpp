#include "gui/emulator.h"

#include <QProcess>

namespace tavrix {

QStringList emulatorCommandLine(const QString& command, const QString& prg) {
  QStringList words = QProcess::splitCommand(command);
  if (words.isEmpty()) return words;
  bool named = false;
  // Replaced after the split: a file name with spaces stays one word.
  for (QString& word : words)
    if (word.contains(QLatin1String("%f"))) {
      word.replace(QLatin1String("%f"), prg);
      named = true;
    }
  if (!named) words << prg;
  return words;
}

}  // namespace tavrix
