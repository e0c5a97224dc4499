#include "gui/main_window.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

#include "gui/controls.h"
#include "gui/emulator.h"
#include "io/image_io.h"
#include "gui/preview.h"
#include "gui/settings_store.h"
#include "plus4/prg_image.h"

namespace tavrix {
namespace {

// The stored "Width" and "Height" are outer sizes: the client area plus a frame of 4 px
// borders and a 23 px caption bar. A constant rather than the window manager's frame keeps
// the values the same on every desktop, and makes the minimum outer size of 648x515 exactly
// the design client size of 640x488.
constexpr QSize kFrameAllowance{8, 27};
constexpr QSize kMinimumOuterSize{648, 515};

// A stored outer size as a client size, in the range resize() accepts.
int clientExtent(int outer, int frame) { return int(std::clamp<int64_t>(int64_t(outer) - frame, 0, QWIDGETSIZE_MAX)); }

// A stored position, at most as far out as the widest window is wide: further out, the right or
// bottom edge of the window would not fit in an int. The first showing centres the window anyway.
int windowCoordinate(int stored) { return std::clamp(stored, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX); }

std::string localPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// F1: what the modes make, how a Plus/4 runs the program, the version and the licence.
QString helpText() {
  const QLocale english(QLocale::English, QLocale::UnitedStates);  // 12,098
  QString text = QStringLiteral(
      "tavrix turns pictures into hires pictures for the Commodore Plus/4: a PNG that shows what the "
      "Plus/4 will show, and a .prg program that shows the picture on a Plus/4.\n\nModes and program sizes:\n");
  const Option& mode = option("mode");
  for (const Choice& c : mode.choices) {
    ConversionSettings s;
    mode.set(s, c);
    text += QStringLiteral("    %1: %2 bytes\n")
                .arg(QString::fromLatin1(c.item.data(), qsizetype(c.item.size())), english.toString(prgLengthFor(s.mode)));
  }
  text += QStringLiteral(
      "\nThe program loads at $1000, so load it to its own address on the Plus/4:\n"
      "    LOAD\"NAME\",8,1\n    RUN\n\n"
      "Keys: Ctrl+O load and convert, Ctrl+R or F5 convert again, Ctrl+S save the PNG, "
      "Ctrl+Shift+S save the .prg, Ctrl+Q quit.\n\n"
      "tavrix version " TAVRIX_VERSION "\nCopyright (c) 2026 the tavrix authors\n"
      "Licence: MIT (SPDX-License-Identifier: MIT), free to use, copy, change and pass on.");
  return text;
}

QString firstLocalFile(const QMimeData* mime) {
  if (!mime || !mime->hasUrls()) return QString();
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) return url.toLocalFile();
  return QString();
}

}  // namespace

MainWindow::MainWindow(Dialogs dialogs, QWidget* parent)
    : QWidget(parent),
      dialogs_(std::move(dialogs)),
      // Seeded once per run; "Random dither" carries on from one conversion to the next.
      random_(uint64_t(std::chrono::system_clock::now().time_since_epoch().count())),
      statusPrefix_(QStringLiteral("tavrix v" TAVRIX_VERSION " - ")),
      worker_(this, workerViews()) {
  // Where Tahoma is missing, the font matcher picks a similar sans serif at the same size.
  QFont font(QStringLiteral("Tahoma"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  setFont(font);
  setMinimumSize(kMinimumOuterSize - kFrameAllowance);
  resize(kDesignSize);
  setAcceptDrops(true);
  createControls();
  restoreSettings();
  showStatus("Ready");
  // Qt widgets paint through the window's back buffer already: no flicker to switch off.
}

MainWindow::~MainWindow() { worker_.stop(); }

void MainWindow::createControls() {
  preview_ = new PreviewArea(this);
  preview_->setObjectName(QStringLiteral("Preview"));
  panel_ = new QWidget(this);
  panel_->setObjectName(QStringLiteral("Panel1"));

  // Created in tab order; the positions are fixed inside the panel. Each button shows an action
  // of the window, whose shortcut works wherever the focus is and does nothing while the
  // action, and so the button, is disabled.
  auto button = [this](QAction*& action, const char* name, const char* text, QRect geometry,
                       const QList<QKeySequence>& keys, void (MainWindow::*handler)()) {
    auto* b = new PanelButton(QString::fromLatin1(text), panel_);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geometry);
    action = new QAction(b->text(), this);
    action->setShortcuts(keys);
    addAction(action);
    connect(action, &QAction::triggered, this, handler);
    connect(b, &QPushButton::clicked, action, &QAction::trigger);
    connect(action, &QAction::enabledChanged, b, &QWidget::setEnabled);
    QStringList shortcuts;
    for (const QKeySequence& k : keys) shortcuts << k.toString(QKeySequence::NativeText);
    b->setToolTip(QStringLiteral("%1 (%2)").arg(b->text(), shortcuts.join(QStringLiteral(", "))));
    return b;
  };
  auto selector = [this](const char* name, QRect geometry, const Option& option) {
    auto* c = new Selector(panel_);
    c->setObjectName(QString::fromLatin1(name));
    c->setGeometry(geometry);
    // Text can be typed in, as in any drop-down with an edit field; it never becomes an item.
    c->setLineEdit(new ElidingLineEdit(c));
    c->setInsertPolicy(QComboBox::NoInsert);
    for (const Choice& choice : option.choices) {
      const QString text = QString::fromLatin1(choice.item.data(), qsizetype(choice.item.size()));
      c->addItem(text);
      c->setItemData(c->count() - 1, text, Qt::ToolTipRole);
    }
    c->setCurrentIndex(itemIndex(option, ConversionSettings()));
    // A long item shows its beginning, not the end where the cursor was left.
    connect(c, &QComboBox::currentIndexChanged, c, [c] { c->lineEdit()->setCursorPosition(0); });
    c->lineEdit()->setCursorPosition(0);
    const QString summary = QString::fromLatin1(option.summary.data(), qsizetype(option.summary.size()));
    auto explain = [c, summary](const QString& text) { c->setToolTip(text.isEmpty() ? summary : text + '\n' + summary); };
    connect(c, &QComboBox::currentTextChanged, c, explain);
    explain(c->currentText());
    return c;
  };

  buttonLoad_ = button(loadAction_, "ButtonLoad", "Load and convert", {4, 4, 98, 24}, {QKeySequence(Qt::CTRL | Qt::Key_O)},
                       &MainWindow::buttonLoadClick);
  comboCrop_ = selector("ComboBoxCrop", {4, 32, 98, 21}, option("crop"));
  buttonConvert_ = button(convertAction_, "ButtonConvert", "Convert again", {4, 60, 98, 24},
                          {QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::Key_F5)}, &MainWindow::buttonConvertClick);
  comboHdr_ = selector("ComboBoxHDR", {106, 4, 140, 21}, option("hdr"));
  comboOversaturate_ = selector("ComboBoxOversaturate", {106, 32, 140, 21}, option("oversaturate"));
  comboSharpen_ = selector("ComboBoxSharpen", {106, 60, 140, 21}, option("sharpen"));
  comboColorRange_ = selector("ComboBoxColorRange", {250, 4, 140, 21}, option("color-range"));
  comboColormap_ = selector("ComboBoxColormap", {250, 32, 140, 21}, option("colormap"));
  comboDither_ = selector("ComboBoxDither", {250, 60, 140, 21}, option("dither"));
  comboOutputMode_ = selector("ComboBoxOutputMode", {394, 4, 140, 21}, option("mode"));
  buttonSavePng_ = button(savePngAction_, "ButtonSavePNG", "Save .PNG image", {538, 4, 98, 24},
                          {QKeySequence(Qt::CTRL | Qt::Key_S)}, &MainWindow::buttonSavePngClick);
  buttonSavePlus4_ = button(savePrgAction_, "ButtonSavePlus4", "Save plus4 .prg", {538, 32, 98, 24},
                            {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}, &MainWindow::buttonSavePlus4Click);
  for (QAction* a : {convertAction_, savePngAction_, savePrgAction_}) a->setEnabled(false);

  // Quitting closes the window, which saves the settings as any close does.
  auto* quit = new QAction(QStringLiteral("Quit"), this);
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  addAction(quit);
  connect(quit, &QAction::triggered, this, &QWidget::close);
  auto* help = new QAction(QStringLiteral("Help"), this);
  help->setShortcut(QKeySequence(Qt::Key_F1));
  addAction(help);
  connect(help, &QAction::triggered, this, [this] { dialogs_.showHelp(this, helpText()); });

  // The preview's context menu: what a finished conversion made, in other ways.
  previewMenu_ = new QMenu(this);
  previewMenu_->setObjectName(QStringLiteral("PreviewMenu"));
  saveBothAction_ = previewMenu_->addAction(QStringLiteral("Save both"), this, &MainWindow::saveBoth);
  copyAction_ = previewMenu_->addAction(QStringLiteral("Copy picture"), this, &MainWindow::copyPicture);
  runAction_ = previewMenu_->addAction(QStringLiteral("Run in emulator"), this, &MainWindow::runInEmulator);
  for (QAction* a : {saveBothAction_, copyAction_, runAction_}) a->setEnabled(false);
  preview_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(preview_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    runAction_->setVisible(!emulatorCommand_.isEmpty());
    previewMenu_->popup(preview_->mapToGlobal(at));
  });

  // The focus a window gets first; a load from the command line then takes it to the preview.
  buttonLoad_->setFocus();
}

std::array<QComboBox*, 8> MainWindow::storedSelectors() const {
  return {comboCrop_,       comboSharpen_,  comboOversaturate_, comboHdr_,
          comboColorRange_, comboColormap_, comboDither_,       comboOutputMode_};
}

// ---- Settings ----

void MainWindow::restoreSettings() {
  const std::unique_ptr<QSettings> store = openSettingsStore();
  applyStoredValues(readStoredValues(*store));
  lastSaveFolder_ = readText(*store, kLastSaveFolderName);
  emulatorCommand_ = readText(*store, kEmulatorCommandName).trimmed();
}

void MainWindow::applyStoredValues(const std::vector<int>& values) {
  for (size_t i = 0; i < values.size() && i < kSettingNames.size(); ++i) applySetting(int(i), values[i]);
}

void MainWindow::applySetting(int which, int value) {
  switch (which) {
    case 0: move(x(), windowCoordinate(value)); break;
    case 1: move(windowCoordinate(value), y()); break;
    // resize() holds the minimum size, which raises a stored size below it.
    case 2: resize(clientExtent(value, kFrameAllowance.width()), height()); break;
    case 3: resize(width(), clientExtent(value, kFrameAllowance.height())); break;
    default: {
      QComboBox* box = storedSelectors()[size_t(which - 4)];
      box->setCurrentIndex(value >= 0 && value < box->count() ? value : -1);
    }
  }
}

void MainWindow::saveSettings() {
  const std::unique_ptr<QSettings> store = openSettingsStore();
  const std::array<int, 4> frame = {y(), x(), width() + kFrameAllowance.width(),
                                    height() + kFrameAllowance.height()};
  const SelectorIndices s = selectorIndices();
  const std::array<int, 8> indices = {s.crop,       s.sharpen,  s.oversaturate, s.hdr,
                                      s.colorRange, s.colormap, s.dither,       s.outputMode};
  static_assert(frame.size() + indices.size() == kSettingNames.size());
  for (size_t i = 0; i < kSettingNames.size(); ++i)
    store->setValue(QString::fromLatin1(kSettingNames[i]), i < 4 ? frame[i] : indices[i - 4]);
  if (!lastSaveFolder_.isEmpty()) store->setValue(QString::fromLatin1(kLastSaveFolderName), lastSaveFolder_);
  store->sync();
  if (store->status() != QSettings::NoError)
    dialogs_.showError(this, QStringLiteral("The settings could not be saved in %1.").arg(store->fileName()));
}

// The whole window, frame included, goes to the middle of the screen's work area.
void MainWindow::centreOnScreen() {
  const QScreen* s = screen();
  if (!s) return;
  QRect outer = frameGeometry();
  outer.moveCenter(s->availableGeometry().center());
  move(outer.topLeft());
}

SelectorIndices MainWindow::selectorIndices() const {
  // Typed text that is not the selected item's leaves no item selected.
  auto index = [](const QComboBox* box) {
    const int i = box->currentIndex();
    return i >= 0 && box->currentText() == box->itemText(i) ? i : -1;
  };
  SelectorIndices s;
  s.crop = index(comboCrop_);
  s.hdr = index(comboHdr_);
  s.oversaturate = index(comboOversaturate_);
  s.sharpen = index(comboSharpen_);
  s.colorRange = index(comboColorRange_);
  s.colormap = index(comboColormap_);
  s.dither = index(comboDither_);
  s.outputMode = index(comboOutputMode_);
  return s;
}

// ---- Status ----

// What a load or a conversion shows, on the GUI thread.
Worker::Views MainWindow::workerViews() {
  return {.stageStarted = [this](const char* caption) { showStatus(caption); },
          .rowGroupsDone =
              [this](int done, int total) {
                showStatus("Conversion progress: " + std::to_string(done) + " / " + std::to_string(total));
              },
          .previewChanged = [this](std::shared_ptr<const Picture> p) { preview_->setPicture(std::move(p)); },
          .failed = [this](const QString& message) { dialogs_.showError(this, message); },
          .ended = [this] { jobEnded(); }};
}

// While a job runs. A disabled button hands the focus on to the next control, a selector,
// whose text is then selected and replaced by the next key: the preview holds the focus
// instead, and gives it back to the button once the job has ended.
void MainWindow::disableButtons() {
  QWidget* focused = focusWidget();
  for (QPushButton* b : {buttonLoad_, buttonConvert_, buttonSavePng_, buttonSavePlus4_})
    if (focused == b) {
      focusBeforeJob_ = b;
      preview_->setFocus(Qt::OtherFocusReason);
    }
  for (QAction* a : {loadAction_, convertAction_, savePngAction_, savePrgAction_, saveBothAction_, copyAction_, runAction_})
    a->setEnabled(false);
}

// Loading is always possible, converting again once there is a source, saving only what a
// finished conversion made.
void MainWindow::enableWhatCanRun() {
  loadAction_->setEnabled(true);
  convertAction_->setEnabled(loaded_ != nullptr);
  for (QAction* a : {savePngAction_, savePrgAction_, saveBothAction_, copyAction_, runAction_})
    a->setEnabled(conversionFinished());
}

void MainWindow::showStatus(const std::string& text) { setWindowTitle(statusPrefix_ + QString::fromStdString(text)); }

// ---- Window events ----

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The first showing centres the window, so a stored "Top" and "Left" give way.
  if (!centred_) {
    centred_ = true;
    centreOnScreen();
  }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int top = height() - kPanelHeight;
  preview_->setGeometry(0, 0, width(), top);
  panel_->setGeometry(0, top, width(), kPanelHeight);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A conversion ends at its next step, a load once the picture is read; a result that
  // arrives all the same is kept, but a closed window starts no conversion.
  worker_.stop();
  // Closes even when the settings cannot be written: a window that refused to close over
  // an unwritable settings file could never be closed.
  saveSettings();
  event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!busy() && !firstLocalFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QString path = firstLocalFile(event->mimeData());
  if (path.isEmpty() || busy()) return;
  event->acceptProposedAction();
  // Loading after the drop has finished frees the file manager at once.
  QTimer::singleShot(0, this, [this, path] { loadAndConvert(path); });
}

// ---- Buttons ----

void MainWindow::buttonLoadClick() {
  const QString path = dialogs_.openPicture(this, openPictureFilter());
  if (!path.isEmpty()) loadAndConvert(path);
}

void MainWindow::loadAndConvert(const QString& path) {
  if (busy()) return;
  if (path.endsWith(QStringLiteral(".prg"), Qt::CaseInsensitive)) return openProgram(path);
  disableButtons();
  showStatus("Loading image.");
  startJob(
      [this, path, file = localPath(path)](Host&) -> Worker::Outcome {
        auto loaded = std::make_shared<const Picture>(loadPicture(file));
        return [this, path, loaded] { pictureLoaded(path, loaded); };
      },
      QStringLiteral("Not enough memory to load %1.").arg(path));
}

void MainWindow::openProgram(const QString& path) {
  disableButtons();
  showStatus("Loading image.");
  startJob(
      [this, path, file = localPath(path)](Host&) -> Worker::Outcome {
        std::vector<uint8_t> bytes = readProgram(file);
        DecodedPrg decoded = decodeProgram(bytes, file);
        return [this, path, bytes = std::move(bytes), decoded = std::move(decoded)]() mutable {
          programOpened(path, bytes, std::move(decoded.picture), decoded.mode);
        };
      },
      QStringLiteral("Not enough memory to load %1.").arg(path));
}

// The program takes the place of a conversion's result: its picture is shown and saved as a
// PNG, its bytes saved as they were read. There is no source to convert again.
void MainWindow::programOpened(const QString& path, const std::vector<uint8_t>& bytes, Picture picture,
                               OutputMode mode) {
  sourcePath_ = path;
  loaded_.reset();
  output_ = ConversionOutput();
  std::copy(bytes.begin(), bytes.end(), output_.prgImage.bytes.begin());
  output_.prgImage.length = int(bytes.size());
  output_.resultImage = std::move(picture);
  outputMode_ = mode;
  showingProgram_ = true;
  preview_->setPicture(std::make_shared<const Picture>(*output_.resultImage));
}

// The previous picture goes only once the new one is ready.
void MainWindow::pictureLoaded(const QString& path, std::shared_ptr<const Picture> loaded) {
  sourcePath_ = path;
  showingProgram_ = false;
  loaded_ = std::move(loaded);
  if (isVisible()) convert();
}

void MainWindow::buttonConvertClick() { convert(); }

// The selectors and the kernels are read as the conversion starts, which frames the loaded
// picture by the current crop/fit choice.
void MainWindow::convert() {
  if (!loaded_ || busy()) return;
  Tier tier;
  try {
    tier = tierFromEnvironment();
  } catch (const std::exception& e) {
    recoverFrom(QString::fromStdString(e.what()));
    return;
  }
  const ConversionSettings settings = settingsFromSelectors(selectorIndices());
  // The conversion clears the previous result before anything else: a failed one leaves
  // nothing to save.
  auto out = std::make_shared<ConversionOutput>(std::move(output_));
  output_ = ConversionOutput();
  startJob(
      [this, loaded = loaded_, settings, tier, out](Host& host) -> Worker::Outcome {
        Converter(host, random_, tier).run(*loaded, settings, *out);
        return [this, settings, out] {
          output_ = std::move(*out);
          outputMode_ = settings.mode;
        };
      },
      QStringLiteral("Not enough memory to convert the picture."));
}

void MainWindow::startJob(Worker::Job job, const QString& outOfMemory) {
  disableButtons();
  try {
    worker_.start(std::move(job), outOfMemory);
  } catch (const std::system_error& e) {
    recoverFrom(QStringLiteral("The work could not be started: %1").arg(QString::fromLocal8Bit(e.what())));
  }
}

// After the outcome, a failure's message or a stop; a load's outcome starts the conversion.
void MainWindow::jobEnded() {
  if (!busy()) becomeReady();
}

void MainWindow::becomeReady() {
  enableWhatCanRun();
  restoreFocus();
  showStatus("Ready");
}

// Unless the user has put the focus elsewhere meanwhile; a button that stays disabled (a save
// button after a failed conversion) gives it to "Load and convert".
void MainWindow::restoreFocus() {
  QPointer<QWidget> button = std::exchange(focusBeforeJob_, nullptr);
  if (!button || focusWidget() != preview_) return;
  (button->isEnabled() ? button.data() : buttonLoad_)->setFocus(Qt::OtherFocusReason);
}

bool MainWindow::conversionFinished() const { return output_.resultImage && output_.prgImage.length > 0; }

// After a failure that happened before any job started, the window stays usable.
void MainWindow::recoverFrom(const QString& message) {
  dialogs_.showError(this, message);
  becomeReady();
}

// "<source name>-<mode>" with the extension, in the folder of the last save, or else the
// source's. A conversion without a mode has no mode word.
QString MainWindow::proposedPath(const QString& extension) const {
  const QFileInfo source(sourcePath_);
  QString name = source.completeBaseName();
  const std::string_view mode = modeWord(outputMode_);
  const QString word = QString::fromLatin1(mode.data(), qsizetype(mode.size()));
  if (!word.isEmpty() && !showingProgram_) name += '-' + word;  // an opened program keeps its name
  const bool lastFolderThere = !lastSaveFolder_.isEmpty() && QFileInfo(lastSaveFolder_).isDir();
  return QDir(lastFolderThere ? lastSaveFolder_ : source.absolutePath()).filePath(name + extension);
}

// Asks for the name, then writes; a file written makes its folder the next proposal's.
void MainWindow::saveAs(const QString& title, const QString& filter, const QString& extension,
                        const std::function<void(const std::string& path)>& write) {
  const QString chosen = dialogs_.saveFile(this, title, filter, proposedPath(extension));
  if (chosen.isEmpty()) return;
  const QString file = withExtension(chosen, extension);
  try {
    write(localPath(file));
    lastSaveFolder_ = QFileInfo(file).absolutePath();
  } catch (const std::exception& e) {
    dialogs_.showError(this, QString::fromStdString(e.what()));
  }
}

void MainWindow::buttonSavePngClick() {
  if (!conversionFinished()) return;
  saveAs(QStringLiteral("Save .PNG image"), kPngFilter, QStringLiteral(".png"),
         [this](const std::string& path) { savePng(*output_.resultImage, path); });
}

// Without a mode the image has a SYS line and no viewer routine, and fills all 28,674 bytes:
// no Plus/4 could show it.
bool MainWindow::programRuns() {
  if (!conversionFinished()) return false;
  if (outputMode_ != OutputMode::NormalWithoutViewer) return true;
  dialogs_.showError(this, QStringLiteral("This picture was converted without an output mode: its program could not "
                                          "run on a Plus/4. Choose a mode and convert again first."));
  return false;
}

void MainWindow::buttonSavePlus4Click() {
  if (!programRuns()) return;
  saveAs(QStringLiteral("Save plus4 .prg"), kPrgFilter, QStringLiteral(".prg"),
         [this](const std::string& path) { savePrg(output_.prgImage, path); });
}

// Both files under their proposed names in one chosen folder; files already there are
// replaced only when the user agrees.
void MainWindow::saveBoth() {
  if (!programRuns()) return;
  const QFileInfo png(proposedPath(QStringLiteral(".png"))), prg(proposedPath(QStringLiteral(".prg")));
  const QString folder = dialogs_.chooseFolder(this, QStringLiteral("Save both"), png.path());
  if (folder.isEmpty()) return;
  const QDir into(folder);
  QStringList existing;
  for (const QFileInfo& f : {png, prg})
    if (QFileInfo::exists(into.filePath(f.fileName()))) existing << f.fileName();
  if (existing.size() == 1 &&
      !dialogs_.confirm(this, QStringLiteral("%1 already exists in %2. Replace it?").arg(existing[0], folder)))
    return;
  if (existing.size() == 2 && !dialogs_.confirm(this, QStringLiteral("%1 and %2 already exist in %3. Replace them?")
                                                          .arg(existing[0], existing[1], folder)))
    return;
  try {
    savePng(*output_.resultImage, localPath(into.filePath(png.fileName())));
    savePrg(output_.prgImage, localPath(into.filePath(prg.fileName())));
    lastSaveFolder_ = into.absolutePath();
  } catch (const std::exception& e) {
    dialogs_.showError(this, QString::fromStdString(e.what()));
  }
}

void MainWindow::copyPicture() {
  if (conversionFinished()) QGuiApplication::clipboard()->setImage(toImage(*output_.resultImage));
}

// The program goes into a temporary folder of the window's, under its proposed name, which the
// emulator may show; the folder goes with the window.
void MainWindow::runInEmulator() {
  if (emulatorCommand_.isEmpty() || !programRuns()) return;
  if (!emulatorFiles_ || !emulatorFiles_->isValid()) emulatorFiles_ = std::make_unique<QTemporaryDir>();
  if (!emulatorFiles_->isValid()) {
    dialogs_.showError(this, QStringLiteral("No temporary folder for the program: %1").arg(emulatorFiles_->errorString()));
    return;
  }
  const QString file = emulatorFiles_->filePath(QFileInfo(proposedPath(QStringLiteral(".prg"))).fileName());
  try {
    savePrg(output_.prgImage, localPath(file));
  } catch (const std::exception& e) {
    dialogs_.showError(this, QString::fromStdString(e.what()));
    return;
  }
  const QStringList line = emulatorCommandLine(emulatorCommand_, file);
  if (line.isEmpty() || !QProcess::startDetached(line.first(), line.mid(1)))
    dialogs_.showError(this, QStringLiteral("The emulator could not be started: %1").arg(emulatorCommand_));
}

}  // namespace tavrix
