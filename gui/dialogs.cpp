#include "gui/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "io/image_io.h"

namespace tavrix {

namespace {

// Runs a modal dialog, then hands the keyboard back to the window. Without a window manager
// nobody else does: the X server's focus falls back to the root window, the window is no longer
// active, and its shortcuts (Ctrl+Q among them) would do nothing until it is clicked.
template <typename Dialog>
auto thenBackToTheWindow(QWidget* parent, Dialog dialog) {
  struct Back {
    QWidget* parent;
    ~Back() {
      if (parent) parent->window()->activateWindow();
    }
  } back{parent};
  return dialog();
}

}  // namespace

Dialogs standardDialogs() {
  Dialogs d;
  d.openPicture = [](QWidget* parent, const QString& filter) {
    return thenBackToTheWindow(parent, [&] {
      return QFileDialog::getOpenFileName(parent, QStringLiteral("Load picture"), QString(), filter);
    });
  };
  d.saveFile = [](QWidget* parent, const QString& title, const QString& filter, const QString& proposed) {
    return thenBackToTheWindow(parent, [&] { return QFileDialog::getSaveFileName(parent, title, proposed, filter); });
  };
  d.chooseFolder = [](QWidget* parent, const QString& title, const QString& start) {
    return thenBackToTheWindow(parent, [&] { return QFileDialog::getExistingDirectory(parent, title, start); });
  };
  d.confirm = [](QWidget* parent, const QString& question) {
    return thenBackToTheWindow(parent, [&] {
      return QMessageBox::question(parent, QStringLiteral("tavrix"), question) == QMessageBox::Yes;
    });
  };
  d.showError = [](QWidget* parent, const QString& message) {
    thenBackToTheWindow(parent, [&] { QMessageBox::critical(parent, QStringLiteral("tavrix"), message); });
  };
  d.showHelp = [](QWidget* parent, const QString& text) {
    thenBackToTheWindow(parent, [&] {
      QMessageBox box(QMessageBox::Information, QStringLiteral("tavrix help"), text, QMessageBox::Ok, parent);
      box.setTextFormat(Qt::PlainText);
      box.exec();
    });
  };
  return d;
}

QString openPictureFilter() {
  QStringList patterns;
  for (const std::string& format : readableFormats())
    patterns << QStringLiteral("*.") + QString::fromStdString(format);
  patterns.removeDuplicates();
  patterns.sort();
  patterns << QStringLiteral("*.prg");  // tavrix's own programs open as the Plus/4 shows them
  return QStringLiteral("Pictures and Plus/4 programs (") + patterns.join(QLatin1Char(' ')) +
         QStringLiteral(");;All files (*)");
}

QString withExtension(const QString& chosen, const QString& extension) {
  // Only the file name counts: a dot in a folder name is no extension.
  const qsizetype slash = chosen.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = chosen.lastIndexOf(QLatin1Char('.'));
  const bool hasOwn = dot > slash && chosen.mid(dot).compare(extension, Qt::CaseInsensitive) == 0;
  return hasOwn ? chosen : chosen + extension;
}

}  // namespace tavrix
