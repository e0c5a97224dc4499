#pragma once
// The window: the preview above a panel of buttons and option selectors. It wires the
// controls to the loader and the converter, which run on the worker's thread, and to the
// writers.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/dialogs.h"
#include "gui/selectors.h"
#include "gui/worker.h"
#include "convert/random.h"
#include "driver/converter.h"

class QAction;
class QComboBox;
class QMenu;
class QPushButton;
class QTemporaryDir;

namespace tavrix {

class PreviewArea;

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPanelHeight = 88;
  static constexpr QSize kDesignSize{640, 488};  // client area

  explicit MainWindow(Dialogs dialogs = standardDialogs(), QWidget* parent = nullptr);
  ~MainWindow() override;  // stops a running load or conversion first

  // "Load and convert" with the file already chosen (a drop, the command line). Ignored
  // while a load or a conversion runs.
  void loadAndConvert(const QString& path);

  // From the start of a load or a conversion until the window shows how it ended.
  bool busy() const { return worker_.busy(); }

  // Stored values (readStoredValues) applied in the order of kSettingNames: "Top" to
  // "OutputMode", as many as given. An index outside its selector's items selects none.
  void applyStoredValues(const std::vector<int>& values);

  // The option selectors as item indices, -1 where typed text names no item.
  SelectorIndices selectorIndices() const;

  // The picture as the last successful load decoded it: every conversion frames it afresh.
  const std::shared_ptr<const Picture>& loadedImage() const { return loaded_; }
  // The last finished conversion's; empty while a conversion runs and after one failed.
  const ConversionOutput& output() const { return output_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void showStatus(const std::string& text);
  void disableButtons();
  void enableWhatCanRun();
  void createControls();
  void restoreSettings();
  void saveSettings();
  void applySetting(int which, int value);
  void centreOnScreen();

  void buttonLoadClick();
  void buttonConvertClick();
  void buttonSavePngClick();
  void buttonSavePlus4Click();
  Worker::Views workerViews();
  void startJob(Worker::Job job, const QString& outOfMemory);
  // A .prg is no picture to convert: tavrix's own programs are shown as the Plus/4 shows them.
  void openProgram(const QString& path);
  void programOpened(const QString& path, const std::vector<uint8_t>& bytes, Picture picture, OutputMode mode);
  void pictureLoaded(const QString& path, std::shared_ptr<const Picture> loaded);
  void convert();
  void jobEnded();
  void recoverFrom(const QString& message);
  void becomeReady();
  void restoreFocus();
  bool conversionFinished() const;
  // A finished conversion in an output mode: its program has a viewer and runs. Otherwise
  // says why no .prg can be had.
  bool programRuns();
  QString proposedPath(const QString& extension) const;
  void saveAs(const QString& title, const QString& filter, const QString& extension,
              const std::function<void(const std::string& path)>& write);
  void saveBoth();
  void copyPicture();
  void runInEmulator();
  // The selectors in the order of their stored values, "Crop" to "OutputMode".
  std::array<QComboBox*, 8> storedSelectors() const;

  Dialogs dialogs_;
  Random random_;  // used by the running conversion's thread only
  QString statusPrefix_;
  QString sourcePath_;      // the file loaded_ was loaded from, or the program shown
  bool showingProgram_ = false;  // output_ is a program opened, not a conversion
  QString lastSaveFolder_;  // where the last file was saved; kept in the settings
  QString emulatorCommand_;  // from the settings; "Run in emulator" is hidden without one
  std::unique_ptr<QTemporaryDir> emulatorFiles_;  // the programs run in the emulator
  bool centred_ = false;
  QPointer<QWidget> focusBeforeJob_;  // the button that had the focus as the running job started

  std::shared_ptr<const Picture> loaded_;  // the picture to convert, shared with a conversion
  ConversionOutput output_;                 // the result picture and the program image
  OutputMode outputMode_ = OutputMode::NormalWithoutViewer;  // the mode output_ was converted in

  PreviewArea* preview_ = nullptr;
  QWidget* panel_ = nullptr;
  QAction* loadAction_ = nullptr;  // the commands the four buttons show
  QAction* convertAction_ = nullptr;
  QAction* savePngAction_ = nullptr;
  QAction* savePrgAction_ = nullptr;
  QMenu* previewMenu_ = nullptr;  // "Save both", "Copy picture", "Run in emulator"
  QAction* saveBothAction_ = nullptr;
  QAction* copyAction_ = nullptr;
  QAction* runAction_ = nullptr;
  QPushButton* buttonLoad_ = nullptr;
  QPushButton* buttonConvert_ = nullptr;
  QPushButton* buttonSavePng_ = nullptr;
  QPushButton* buttonSavePlus4_ = nullptr;
  QComboBox* comboCrop_ = nullptr;
  QComboBox* comboHdr_ = nullptr;
  QComboBox* comboOversaturate_ = nullptr;
  QComboBox* comboSharpen_ = nullptr;
  QComboBox* comboColorRange_ = nullptr;
  QComboBox* comboColormap_ = nullptr;
  QComboBox* comboDither_ = nullptr;
  QComboBox* comboOutputMode_ = nullptr;

  Worker worker_;
};

}  // namespace tavrix
