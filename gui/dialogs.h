#pragma once
// What the window asks of the user through dialogs. Tests put their own functions in
// place of the modal ones.
#include <QString>

#include <functional>

class QWidget;

namespace tavrix {

struct Dialogs {
  // The picture to load, or an empty string when the user cancels.
  std::function<QString(QWidget* parent, const QString& filter)> openPicture;
  // The file to write, or an empty string when the user cancels. The dialog opens with
  // `proposed`, a whole path, filled in.
  std::function<QString(QWidget* parent, const QString& title, const QString& filter, const QString& proposed)>
      saveFile;
  // A folder to write into, or an empty string when the user cancels; it opens in `start`.
  std::function<QString(QWidget* parent, const QString& title, const QString& start)> chooseFolder;
  // True when the user answers yes.
  std::function<bool(QWidget* parent, const QString& question)> confirm;
  std::function<void(QWidget* parent, const QString& message)> showError;
  std::function<void(QWidget* parent, const QString& text)> showHelp;
};

// Qt's file dialogs (with their overwrite confirmation), a question, a critical message box and
// an information box.
Dialogs standardDialogs();

// "Pictures and Plus/4 programs (*.bmp *.jpg ... *.prg);;All files (*)": every format the image
// readers offer, and tavrix's own programs.
QString openPictureFilter();

inline const QString kPngFilter = QStringLiteral("Portable Network Graphics (*.png)");
inline const QString kPrgFilter = QStringLiteral(".prg files (*.prg)");

// The chosen name, with `extension` (".png", ".prg") appended unless the name's own
// extension (from the last dot of the file name on) already is it, in any letter case.
QString withExtension(const QString& chosen, const QString& extension);

}  // namespace tavrix
