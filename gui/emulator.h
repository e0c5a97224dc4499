#pragma once
// "Run in emulator": the command kept in the settings file, for example
// "xplus4 -autostart %f", run on a program written for it.
#include <QString>
#include <QStringList>

namespace tavrix {

// The program and its arguments: the command split as QProcess splits one (spaces part the
// words, double quotes hold a word together), every %f in a word replaced by `prg`; a command
// without %f gets the file as its last word. Empty for a command of no words.
QStringList emulatorCommandLine(const QString& command, const QString& prg);

}  // namespace tavrix
