// The window driven through its own controls on the offscreen platform: settings at start
// and close, the load with its captions, button states and repaints, saving, the preview,
// recovery from failures, and the worker thread: a responsive window while it loads, closing
// while it works, and the memory a conversion leaves behind.
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <variant>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif

#include "gui/controls.h"
#include "gui/dialogs.h"
#include "gui/emulator.h"
#include "gui/fonts.h"
#include "gui/main_window.h"
#include "gui/preview.h"
#include "gui/settings_store.h"
#include "driver/kernels.h"
#include "tests/bad_inputs.h"
#include "tests/hostile_environment.h"

using namespace tavrix;

namespace {

const QString kPrefix = QStringLiteral("tavrix v0.4.2.6 - ");

// The selectors in the order of their stored values.
const std::array<const char*, 8> kSelectorNames = {
    "ComboBoxCrop",       "ComboBoxSharpen",  "ComboBoxOversaturate", "ComboBoxHDR",
    "ComboBoxColorRange", "ComboBoxColormap", "ComboBoxDither",       "ComboBoxOutputMode"};
const QList<int> kDefaultIndices = {0, 0, 0, 0, 0, 0, 0, 3};
// An item other than the first in every selector where the lists allow.
const QList<int> kChosenIndices = {2, 1, 3, 2, 2, 1, 1, 2};

// The same order from the window's own reading of its selectors.
QList<int> storedOrder(const SelectorIndices& s) {
  return {s.crop, s.sharpen, s.oversaturate, s.hdr, s.colorRange, s.colormap, s.dither, s.outputMode};
}

// The selector of an option, by the option's name.
const char* selectorOf(const Option& o) {
  const std::string_view name = o.name;
  if (name == "crop") return "ComboBoxCrop";
  if (name == "mode") return "ComboBoxOutputMode";
  if (name == "dither") return "ComboBoxDither";
  if (name == "oversaturate") return "ComboBoxOversaturate";
  if (name == "sharpen") return "ComboBoxSharpen";
  if (name == "hdr") return "ComboBoxHDR";
  if (name == "color-range") return "ComboBoxColorRange";
  return "ComboBoxColormap";
}

QList<int> settingsList(const ConversionSettings& c) {
  return {int(c.crop),       int(c.mode),       int(c.sharpening), int(c.dither),
          int(c.colormap),   int(c.oversaturation), int(c.colorRange), int(c.hdr)};
}

// Stands in for the modal dialogs and records what the window asked.
struct FakeDialogs {
  QString openAnswer;
  QStringList saveAnswers;  // taken from the front, one per save dialog
  QString folderAnswer;  // the folder chosen
  bool confirmAnswer = false;
  QStringList openFilters, saveTitles, saveFilters, saveProposals, folderStarts, questions, errors, helps;

  Dialogs dialogs() {
    Dialogs d;
    d.openPicture = [this](QWidget*, const QString& filter) {
      openFilters << filter;
      return openAnswer;
    };
    d.saveFile = [this](QWidget*, const QString& title, const QString& filter, const QString& proposed) {
      saveTitles << title;
      saveFilters << filter;
      saveProposals << proposed;
      return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
    };
    d.chooseFolder = [this](QWidget*, const QString& title, const QString& start) {
      folderStarts << title + ": " + start;
      return folderAnswer;
    };
    d.confirm = [this](QWidget*, const QString& question) {
      questions << question;
      return confirmAnswer;
    };
    d.showError = [this](QWidget*, const QString& message) { errors << message; };
    d.showHelp = [this](QWidget*, const QString& text) { helps << text; };
    return d;
  }
};

void writeStore(const QList<QPair<QString, QVariant>>& values) {
  const std::unique_ptr<QSettings> store = openSettingsStore();
  store->clear();
  for (const auto& [name, value] : values) store->setValue(name, value);
  store->sync();
}

template <typename T>
T* control(const MainWindow& w, const char* name) {
  T* found = w.findChild<T*>(QString::fromLatin1(name));
  if (!found) qFatal("no control %s", name);
  return found;
}

// Load, Convert, Save PNG, Save .prg: enabled or not, as a string of 0 and 1.
QString buttonStates(const MainWindow& w) {
  QString s;
  for (const char* name : {"ButtonLoad", "ButtonConvert", "ButtonSavePNG", "ButtonSavePlus4"})
    s += control<QPushButton>(w, name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
  return s;
}

// Until the running load or conversion has ended and the window shows its outcome.
[[nodiscard]] bool waitUntilIdle(const MainWindow& w, int timeoutMs = 120000) {
  return QTest::qWaitFor([&] { return !w.busy(); }, timeoutMs);
}

void click(const MainWindow& w, const char* button) {
  QTest::mouseClick(control<QPushButton>(w, button), Qt::LeftButton);
}

// A click, and the load or conversion it starts run to their end.
[[nodiscard]] bool clickAndWait(const MainWindow& w, const char* button) {
  click(w, button);
  return waitUntilIdle(w);
}

// Shows the window and loads the open dialog's answer in Normal, the quickest mode; the
// caller checks QTest::currentTestFailed() after it.
void showAndConvertInNormal(MainWindow& w) {
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  control<QComboBox>(w, "ComboBoxOutputMode")->setCurrentIndex(0);
  QVERIFY(clickAndWait(w, "ButtonLoad"));
  QCOMPARE(buttonStates(w), QStringLiteral("1111"));
}

// Sets an environment variable for one test and restores it when the test ends.
class EnvironmentGuard {
 public:
  EnvironmentGuard(const char* name, const QByteArray& value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    qputenv(name, value);
  }
  ~EnvironmentGuard() { had_ ? void(qputenv(name_, old_)) : void(qunsetenv(name_)); }

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

// A figure of /proc/self/status ("VmRSS:", "VmData:", "Threads:"), in kB where it is a size.
long long statusKb(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLongLong();
  return -1;
}

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A colourful picture: gradients for the mixing, hard-edged blocks for the cells. The test
// picture is a 320x200 PNG; larger ones, as JPEG, are what photos are.
void writeTestPicture(const QString& path, int width = 320, int height = 200, const char* format = "PNG") {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int r = x * 255 / (width - 1), g = y * 255 / (height - 1), b = ((x + y) * 7 + 31) & 255;
      if ((x / 37 + y / 23) % 5 == 0) std::swap(r, b);
      image.setPixel(x, y, qRgb(r, g, b));
    }
  QVERIFY(image.save(path, format));
}

PreviewArea* previewOf(const MainWindow& w) { return control<PreviewArea>(w, "Preview"); }

// The preview's context menu, opened as a right click opens it; the caller closes it.
QMenu* openPreviewMenu(const MainWindow& w) {
  PreviewArea* preview = previewOf(w);
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), preview->mapToGlobal(QPoint(20, 20)));
  QApplication::sendEvent(preview, &event);
  auto* menu = control<QMenu>(w, "PreviewMenu");
  return QTest::qWaitFor([&] { return menu->isVisible(); }) ? menu : nullptr;
}

// A menu's visible items as "text:enabled".
QStringList menuItems(const QMenu& menu) {
  QStringList items;
  for (const QAction* a : menu.actions())
    if (a->isVisible()) items << QStringLiteral("%1:%2").arg(a->text()).arg(a->isEnabled() ? 1 : 0);
  return items;
}

QAction* menuItem(const QMenu& menu, const QString& text) {
  for (QAction* a : menu.actions())
    if (a->text() == text) return a;
  qFatal("no menu item %s", qPrintable(text));
}

// Records each picture the preview paints (nullptr: none), and the caption at that moment.
// A paint of the picture painted last (a mere expose) adds nothing.
class PaintLog : public QObject {
 public:
  struct Entry {
    QString title;
    std::shared_ptr<const Picture> picture;
  };
  explicit PaintLog(MainWindow& w) : window_(w) { previewOf(w)->installEventFilter(this); }
  std::vector<Entry> entries;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    const std::shared_ptr<const Picture>& shown = previewOf(window_)->picture();
    if (entries.empty() || entries.back().picture != shown) entries.push_back({window_.windowTitle(), shown});
    return false;
  }

 private:
  MainWindow& window_;
};

// Records each caption as it changes, with the button states at that moment.
class TitleLog {
 public:
  QStringList titles, states;
  explicit TitleLog(MainWindow& w)
      : connection_(QObject::connect(&w, &QWidget::windowTitleChanged, &w, [this, &w](const QString& title) {
          titles << (title.startsWith(kPrefix) ? title.mid(kPrefix.size()) : QStringLiteral("no prefix: ") + title);
          states << buttonStates(w);
        })) {}
  ~TitleLog() { QObject::disconnect(connection_); }

 private:
  QMetaObject::Connection connection_;
};


// What the window shows after a load or a save, gathered where it ran (this process or a
// child without root) and compared here.
struct Seen {
  QString title, buttons;
  bool resultKept = false, sourceKept = false;
  QStringList errors;

  QByteArray serialized() const {
    QStringList lines = {title, buttons, resultKept ? "1" : "0", sourceKept ? "1" : "0"};
    lines << errors;
    return lines.join('\n').toUtf8();
  }
  static Seen parsed(const std::string& text) {
    const QStringList lines = QString::fromStdString(text).split('\n');
    Seen s;
    if (lines.size() < 4) {
      s.title = QString::fromStdString(text);  // the child's own complaint
      return s;
    }
    s.title = lines[0], s.buttons = lines[1];
    s.resultKept = lines[2] == "1", s.sourceKept = lines[3] == "1";
    s.errors = lines.mid(4);
    return s;
  }
};

// Runs `act` here, or in a child under `limits` when it sets any; then what the window shows.
Seen actAndLook(MainWindow& w, FakeDialogs& fake, const tavrix::testing::ChildLimits& limits,
                const std::function<void()>& act) {
  const Pixels result = w.output().resultImage ? w.output().resultImage->pixels : Pixels();
  const Pixels source = w.loadedImage() ? w.loadedImage()->pixels : Pixels();
  auto look = [&] {
    fake.errors.clear();
    act();
    Seen s;
    s.title = w.windowTitle();
    s.buttons = buttonStates(w);
    s.resultKept = w.output().resultImage && w.output().resultImage->pixels == result;
    s.sourceKept = w.loadedImage() && w.loadedImage()->pixels == source;
    s.errors = fake.errors;
    return s;
  };
  if (!limits.withoutRoot && limits.fileSizeLimit < 0) return look();
  const tavrix::testing::ChildResult child =
      tavrix::testing::runInChild(limits, [&] { return look().serialized().toStdString(); });
  if (child.status != 0) return Seen{QStringLiteral("child failed with status %1").arg(child.status), {}, false, false, {}};
  return Seen::parsed(child.text);
}

QStringList folderEntries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  QCOMPARE(f.write(bytes), bytes.size());
}

// Restores the settings location when a test that moved it ends, passed or not.
struct SettingsPathGuard {
  QString normal;
  ~SettingsPathGuard() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, normal); }
};
}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString picture_;  // the 320x200 test picture
  std::unique_ptr<MainWindow> converted_;  // one conversion serves the three preview sizes
  QString path(const QString& name) const { return dir_.filePath(name); }

  // A test picture of this size as a JPEG, written once.
  QString photo(int width, int height) {
    const QString file = path(QStringLiteral("photo-%1x%2.jpg").arg(width).arg(height));
    if (!QFileInfo::exists(file)) writeTestPicture(file, width, height, "JPEG");
    return file;
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    // Cases about permissions run as user 65534 when the tests run as root.
    QVERIFY(QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                   QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                   QFile::ExeOther));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path(QStringLiteral("config")));
    picture_ = path(QStringLiteral("picture.png"));
    writeTestPicture(picture_);

    // As main() does before the window is built; a file that is no font adds no Tahoma.
    const bool installed = QFontDatabase::families().contains(QStringLiteral("Tahoma"));
    QCOMPARE(provideTahoma(picture_), installed);
    QVERIFY2(QFileInfo::exists(kWineTahoma), "fonts-wine is missing: tools/install-deps.sh installs it");
    QVERIFY(provideTahoma());
  }

  void init() { writeStore({}); }

  void firstStartShowsDefaultsAndWritesAllValues() {
    QPoint position;
    {
      FakeDialogs fake;
      MainWindow w(fake.dialogs());
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      QCOMPARE(w.windowTitle(), kPrefix + "Ready");
      QCOMPARE(w.size(), QSize(640, 488));
      QCOMPARE(w.frameGeometry().center(), w.screen()->availableGeometry().center());
      position = w.pos();
      QCOMPARE(storedOrder(w.selectorIndices()), kDefaultIndices);
      QCOMPARE(buttonStates(w), QStringLiteral("1000"));
      QVERIFY(!w.findChild<QPushButton*>(QStringLiteral("ButtonSaveData")));
      QVERIFY(w.close());
      QVERIFY(fake.errors.isEmpty());
    }
    const std::unique_ptr<QSettings> store = openSettingsStore();
    const QList<int> expected = {position.y(), position.x(), 648, 515, 0, 0, 0, 0, 0, 0, 0, 3};
    QCOMPARE(store->allKeys().size(), 12);
    for (int i = 0; i < 12; ++i) QCOMPARE(store->value(kSettingNames[size_t(i)]).toInt(), expected[i]);
  }

  void windowSetInTahoma() {
    MainWindow w;
    for (QWidget* control : w.findChildren<QWidget*>())
      if (!control->isWindow())  // the preview's menu has the platform's menu font
        QCOMPARE(QFontInfo(control->font()).family(), QStringLiteral("Tahoma"));
  }

  void controlsAsDesigned_data() {
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QStringList>("texts");  // a button's caption, or a selector's items
    QTest::addColumn<int>("selected");       // -2 for buttons
    QTest::newRow("ButtonLoad") << QRect(4, 4, 98, 24) << QStringList{"Load and convert"} << -2;
    QTest::newRow("ComboBoxCrop") << QRect(4, 32, 98, 21)
                                  << QStringList{"320x200 crop", "320x200 fit", "327x207 crop", "327x207 fit"} << 0;
    QTest::newRow("ButtonConvert") << QRect(4, 60, 98, 24) << QStringList{"Convert again"} << -2;
    QTest::newRow("ComboBoxHDR") << QRect(106, 4, 140, 21)
                                 << QStringList{"No HDR processing", "Low HDR processing", "Hi HDR processing"} << 0;
    QTest::newRow("ComboBoxOversaturate")
        << QRect(106, 32, 140, 21)
        << QStringList{"Don't oversaturate", "Oversaturate low", "Oversaturate mid", "Oversaturate hi",
                       "Oversaturate max"}
        << 0;
    QTest::newRow("ComboBoxSharpen") << QRect(106, 60, 140, 21)
                                     << QStringList{"No sharpen", "Sharpen - low", "Sharpen - hi"} << 0;
    QTest::newRow("ComboBoxColorRange")
        << QRect(250, 4, 140, 21)
        << QStringList{"Normal input color range", "High input color range", "Maximum input color range"} << 0;
    QTest::newRow("ComboBoxColormap") << QRect(250, 32, 140, 21)
                                      << QStringList{"Absolute colorimetric", "Relative colorimetric"} << 0;
    QTest::newRow("ComboBoxDither") << QRect(250, 60, 140, 21)
                                    << QStringList{"No dither", "Floyd-Steinberg", "Pattern dither", "Random dither",
                                                   "Mix-aware dither"}
                                    << 0;
    QTest::newRow("ComboBoxOutputMode")
        << QRect(394, 4, 140, 21)
        << QStringList{"Normal (8x8 colormap)", "QFLI (8x4 colormap)", "DFLI (8x2 colormap)", "XS-DFLI (8x2 colormap)"}
        << 3;
    QTest::newRow("ButtonSavePNG") << QRect(538, 4, 98, 24) << QStringList{"Save .PNG image"} << -2;
    QTest::newRow("ButtonSavePlus4") << QRect(538, 32, 98, 24) << QStringList{"Save plus4 .prg"} << -2;
  }

  void controlsAsDesigned() {
    QFETCH(QRect, geometry);
    QFETCH(QStringList, texts);
    QFETCH(int, selected);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QWidget* panel = w.findChild<QWidget*>(QStringLiteral("Panel1"));
    QVERIFY(panel);
    QCOMPARE(panel->geometry(), QRect(0, 400, 640, 88));
    QWidget* widget = panel->findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget(), panel);
    QCOMPARE(widget->geometry(), geometry);
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      QCOMPARE(selected, -2);
      QCOMPARE(button->text(), texts.first());
    } else {
      auto* box = qobject_cast<QComboBox*>(widget);
      QVERIFY(box);
      QVERIFY(box->isEditable());
      QStringList items;
      for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
      QCOMPARE(items, texts);
      QCOMPARE(box->currentIndex(), selected);
      QCOMPARE(box->currentText(), texts[selected]);
    }
  }

  // In Tahoma, three items are wider than a selector's edit field: they end in an ellipsis
  // where the field ends (the tooltip has them whole). The open lists show every item whole.
  void labelsFitOrEndInAnEllipsis() {
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QChar ellipsis(0x2026);
    QStringList elided;
    auto check = [&](const QString& full, const QString& shown) {
      if (shown == full) return;
      elided << full;
      QVERIFY2(shown.endsWith(ellipsis) && full.startsWith(shown.chopped(1)), qPrintable(shown));
    };
    for (QPushButton* button : w.findChildren<QPushButton*>()) {
      auto* b = dynamic_cast<PanelButton*>(button);
      QVERIFY(b);
      check(b->text(), b->shownText());
    }
    for (const char* name : kSelectorNames) {
      auto* box = control<QComboBox>(w, name);
      auto* edit = dynamic_cast<ElidingLineEdit*>(box->lineEdit());
      QVERIFY(edit);
      for (int i = 0; i < box->count(); ++i) {
        box->setCurrentIndex(i);
        check(box->itemText(i), edit->shownText());
      }
      box->showPopup();
      QAbstractItemView* list = box->view();
      QTRY_VERIFY(list->isVisible());
      QVERIFY2(list->viewport()->width() >= list->sizeHintForColumn(0), name);
      box->hidePopup();
    }
    QCOMPARE(elided, (QStringList{"Normal input color range", "Maximum input color range", "XS-DFLI (8x2 colormap)"}));
    // While it is edited, a field shows its text as any edit field does.
    auto* colorRange = control<QComboBox>(w, "ComboBoxColorRange");
    colorRange->setCurrentIndex(0);
    colorRange->lineEdit()->setFocus();
    QTRY_VERIFY(colorRange->lineEdit()->hasFocus());
    QCOMPARE(dynamic_cast<ElidingLineEdit*>(colorRange->lineEdit())->shownText(), QStringLiteral("Normal input color range"));
  }

  // Each button's tooltip has its text and shortcuts; each selector's its current item and what
  // the option does.
  void tooltipsHaveTheFullText() {
    MainWindow w;
    const QList<QPair<const char*, QString>> buttons = {{"ButtonLoad", "Load and convert (Ctrl+O)"},
                                                        {"ButtonConvert", "Convert again (Ctrl+R, F5)"},
                                                        {"ButtonSavePNG", "Save .PNG image (Ctrl+S)"},
                                                        {"ButtonSavePlus4", "Save plus4 .prg (Ctrl+Shift+S)"}};
    for (const auto& [name, tip] : buttons) QCOMPARE(control<QPushButton>(w, name)->toolTip(), tip);
    for (const Option& o : options()) {
      const size_t at = size_t(std::find(kSelectorNames.begin(), kSelectorNames.end(), selectorOf(o)) - kSelectorNames.begin());
      auto* box = control<QComboBox>(w, kSelectorNames[at]);
      const QString summary = QString::fromLatin1(o.summary.data(), qsizetype(o.summary.size()));
      QVERIFY(summary.endsWith('.'));
      for (int i = 0; i < box->count(); ++i) {
        box->setCurrentIndex(i);
        QCOMPARE(box->toolTip(), box->itemText(i) + '\n' + summary);
        QCOMPARE(box->itemData(i, Qt::ToolTipRole).toString(), box->itemText(i));
      }
      box->setCurrentIndex(-1);
      QCOMPARE(box->toolTip(), summary);
    }
  }

  // Enter and Return click the focused button, as Space does; with Ctrl they do not.
  void enterClicksTheFocusedButton_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("dialogs");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << 1;
    QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << 1;
    QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0;
  }

  void enterClicksTheFocusedButton() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, dialogs);
    FakeDialogs fake;
    MainWindow w(fake.dialogs());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* load = control<QPushButton>(w, "ButtonLoad");
    load->setFocus();
    QTRY_VERIFY(load->hasFocus());
    QTest::keyClick(load, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(fake.openFilters.size(), dialogs);
  }

  // The button that started a load or a conversion has the focus again once it has ended, and
  // no selector had it meanwhile; stray keys then change no selector.
  void focusReturnsToTheButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("byKey");  // Space on the focused button rather than a click
    QTest::newRow("Convert again clicked") << "ButtonConvert" << false;
    QTest::newRow("Load and convert clicked") << "ButtonLoad" << false;
    QTest::newRow("Convert again by Space") << "ButtonConvert" << true;
  }

  void focusReturnsToTheButton() {
    QFETCH(QString, button);
    QFETCH(bool, byKey);
    FakeDialogs fake;
    fake.openAnswer = picture_;
    MainWindow w(fake.dialogs());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    control<QComboBox>(w, "ComboBoxOutputMode")->setCurrentIndex(0);
    QVERIFY(clickAndWait(w, "ButtonLoad"));
    auto* b = control<QPushButton>(w, qPrintable(button));
    QList<QWidget*> focused;  // each widget that got the focus from the click on
    const QMetaObject::Connection log = connect(qApp, &QApplication::focusChanged, &w, [&](QWidget*, QWidget* now) {
      if (now) focused << now;
    });
    if (byKey) {
      b->setFocus();
      QTRY_VERIFY(b->hasFocus());
      focused.clear();
      QTest::keyClick(b, Qt::Key_Space);
    } else {
      QTest::mouseClick(b, Qt::LeftButton);  // a click gives a button the focus
    }
    QVERIFY(w.busy());
    QVERIFY(waitUntilIdle(w));
    disconnect(log);
    QCOMPARE(buttonStates(w), QStringLiteral("1111"));
    QCOMPARE(QApplication::focusWidget(), b);
    QVERIFY(focused.contains(previewOf(w)));
    for (QWidget* f : focused)
      QVERIFY2(!qobject_cast<QComboBox*>(f) && !qobject_cast<QComboBox*>(f->parent()), qPrintable(f->objectName()));

    const SelectorIndices before = w.selectorIndices();
    QStringList texts;
    for (const char* name : kSelectorNames) texts << control<QComboBox>(w, name)->currentText();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("s1-"));
    QCOMPARE(w.selectorIndices(), before);
    QStringList textsAfter;
    for (const char* name : kSelectorNames) textsAfter << control<QComboBox>(w, name)->currentText();
    QCOMPARE(textsAfter, texts);
  }

  // The shortcuts work wherever the focus is (here in a selector, which they leave as it was),
  // and do nothing while their button is disabled: before a conversion, and while one runs.
  void shortcutsRunWhatIsEnabled_data() {
    QTest::addColumn<QString>("when");  // "start", "converted", "converting"
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("effect");
    const QKeySequence ctrlO(Qt::CTRL | Qt::Key_O), ctrlR(Qt::CTRL | Qt::Key_R), f5(Qt::Key_F5),
        ctrlS(Qt::CTRL | Qt::Key_S), ctrlShiftS(Qt::CTRL | Qt::SHIFT | Qt::Key_S), ctrlQ(Qt::CTRL | Qt::Key_Q),
        f1(Qt::Key_F1);
    QTest::newRow("Ctrl+O at the start") << "start" << ctrlO << "open";
    QTest::newRow("Ctrl+R at the start") << "start" << ctrlR << "nothing";
    QTest::newRow("F5 at the start") << "start" << f5 << "nothing";
    QTest::newRow("Ctrl+S at the start") << "start" << ctrlS << "nothing";
    QTest::newRow("Ctrl+Shift+S at the start") << "start" << ctrlShiftS << "nothing";
    QTest::newRow("F1 at the start") << "start" << f1 << "help";
    QTest::newRow("Ctrl+Q at the start") << "start" << ctrlQ << "quit";
    QTest::newRow("Ctrl+O converted") << "converted" << ctrlO << "open";
    QTest::newRow("Ctrl+R converted") << "converted" << ctrlR << "convert";
    QTest::newRow("F5 converted") << "converted" << f5 << "convert";
    QTest::newRow("Ctrl+S converted") << "converted" << ctrlS << "save Portable Network Graphics (*.png)";
    QTest::newRow("Ctrl+Shift+S converted") << "converted" << ctrlShiftS << "save .prg files (*.prg)";
    QTest::newRow("Ctrl+O converting") << "converting" << ctrlO << "nothing";
    QTest::newRow("Ctrl+R converting") << "converting" << ctrlR << "nothing";
    QTest::newRow("Ctrl+S converting") << "converting" << ctrlS << "nothing";
    QTest::newRow("F1 converting") << "converting" << f1 << "help";
  }

  void shortcutsRunWhatIsEnabled() {
    QFETCH(QString, when);
    QFETCH(QKeySequence, keys);
    QFETCH(QString, effect);
    // The plain kernels keep a conversion running while the keys are handled.
    std::optional<EnvironmentGuard> plain;
    if (when == "converting") plain.emplace("TAVRIX_KERNELS", "plain");
    FakeDialogs fake;
    fake.openAnswer = picture_;
    MainWindow w(fake.dialogs());
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    control<QComboBox>(w, "ComboBoxOutputMode")->setCurrentIndex(0);
    if (when != "start") {
      click(w, "ButtonLoad");
      if (when == "converted") QVERIFY(waitUntilIdle(w));
    }
    const bool busyBefore = w.busy();
    QCOMPARE(busyBefore, when == "converting");
    fake.openFilters.clear();
    fake.openAnswer.clear();  // the open dialog cancelled
    QLineEdit* hdr = control<QComboBox>(w, "ComboBoxHDR")->lineEdit();
    hdr->setFocus();
    QTRY_VERIFY(hdr->hasFocus());
    QTest::keySequence(hdr, keys);

    QStringList seen;
    if (!fake.openFilters.isEmpty()) seen << "open";
    if (!busyBefore && w.busy()) seen << "convert";
    for (const QString& filter : fake.saveFilters) seen << "save " + filter;
    if (!fake.helps.isEmpty()) seen << "help";
    if (!w.isVisible()) seen << "quit";
    QCOMPARE(seen.isEmpty() ? QStringLiteral("nothing") : seen.join(" / "), effect);
    QCOMPARE(hdr->text(), QStringLiteral("No HDR processing"));
    if (effect == "quit") QCOMPARE(openSettingsStore()->value(QStringLiteral("OutputMode")).toInt(), 0);
    if (effect == "help") {
      const QString& help = fake.helps.first();
      for (const char* part : {"Normal (8x8 colormap): 12,098 bytes", "QFLI (8x4 colormap): 24,554 bytes",
                               "DFLI (8x2 colormap): 28,650 bytes", "XS-DFLI (8x2 colormap): 28,650 bytes",
                               "LOAD\"NAME\",8,1\n    RUN\n", "version 0.4.2.6",
                               "Copyright (c) 2026 the tavrix authors", "SPDX-License-Identifier: MIT"})
        QVERIFY2(help.contains(QLatin1String(part)), part);
    }
    w.close();
    QVERIFY(waitUntilIdle(w));
  }

  void tabOrderFollowsThePanel() {
    MainWindow w;
    QWidget* panel = w.findChild<QWidget*>(QStringLiteral("Panel1"));
    QWidget* first = control<QPushButton>(w, "ButtonLoad");
    QStringList order;
    QWidget* at = first;
    do {
      if (at->parentWidget() == panel) order << at->objectName();
      at = at->nextInFocusChain();
    } while (at != first);
    const QStringList expected = {"ButtonLoad",         "ComboBoxCrop",       "ButtonConvert",   "ComboBoxHDR",
                                  "ComboBoxOversaturate", "ComboBoxSharpen",  "ComboBoxColorRange",
                                  "ComboBoxColormap",   "ComboBoxDither",     "ComboBoxOutputMode",
                                  "ButtonSavePNG",      "ButtonSavePlus4"};
    QCOMPARE(order, expected);
  }

  void storedValuesRestored_data() {
    using Store = QList<QPair<QString, QVariant>>;
    QTest::addColumn<Store>("store");
    QTest::addColumn<QSize>("size");  // client size
    QTest::addColumn<QList<int>>("indices");
    auto full = [](QVariant width, QVariant height) {
      return Store{{"Top", 5},        {"Left", 7},   {"Width", width}, {"Height", height},
                   {"Crop", 2},       {"Sharpen", 1}, {"Oversaturate", 4}, {"HDR", 2},
                   {"ColorRange", 1}, {"Colormap", 1}, {"Dither", 3},     {"OutputMode", 0}};
    };
    const QList<int> all = {2, 1, 4, 2, 1, 1, 3, 0};
    QTest::newRow("all twelve") << full(760, 700) << QSize(752, 673) << all;
    Store withFolder = full(760, 700);
    withFolder << QPair<QString, QVariant>{"LastSaveFolder", "/tmp"};
    QTest::newRow("all twelve and the last save folder") << withFolder << QSize(752, 673) << all;
    Store folderFirst = Store{{"LastSaveFolder", "/tmp"}} + withFolder.mid(0, 4);
    QTest::newRow("a last save folder and four values") << folderFirst << QSize(752, 673) << kDefaultIndices;
    QTest::newRow("only Top and Left") << Store{{"Top", 5}, {"Left", 7}} << QSize(640, 488) << kDefaultIndices;
    QTest::newRow("size below the minimum") << full(300, 100) << QSize(640, 488) << all;
    QTest::newRow("width below, height above the minimum") << full(600, 600) << QSize(640, 573) << all;
    QTest::newRow("most negative sizes") << full(-2147483647 - 1, -2147483647 - 1) << QSize(640, 488) << all;
    Store textHeight = full(760, 700);
    textHeight[3].second = QStringLiteral("tall");
    QTest::newRow("stops at a text value") << textHeight << QSize(752, 488) << kDefaultIndices;
    Store fraction = full(760, 700);
    fraction[6].second = QStringLiteral("2.5");  // Oversaturate
    QTest::newRow("stops at a fraction") << fraction << QSize(752, 673) << QList<int>{2, 1, 0, 0, 0, 0, 0, 3};
    Store missing = full(760, 700);
    missing.removeAt(9);  // Colormap
    QTest::newRow("stops at a missing value") << missing << QSize(752, 673) << QList<int>{2, 1, 4, 2, 1, 0, 0, 3};
    Store outOfRange = full(760, 700);
    outOfRange[4].second = 4;    // Crop has four items
    outOfRange[8].second = -1;   // ColorRange saved with typed text
    outOfRange[11].second = 99;  // OutputMode
    QTest::newRow("indices outside the lists") << outOfRange << QSize(752, 673) << QList<int>{-1, 1, 4, 2, -1, 1, 3, -1};
    Store mixAware = full(760, 700);
    mixAware[10].second = 4;  // Dither: the fifth item
    QTest::newRow("the mix-aware dither") << mixAware << QSize(752, 673) << QList<int>{2, 1, 4, 2, 1, 1, 4, 0};
    Store pastDither = full(760, 700);
    pastDither[10].second = 5;
    QTest::newRow("a dither past the fifth item") << pastDither << QSize(752, 673) << QList<int>{2, 1, 4, 2, 1, 1, -1, 0};
  }

  void storedValuesRestored() {
    using Store = QList<QPair<QString, QVariant>>;
    QFETCH(Store, store);
    QFETCH(QSize, size);
    QFETCH(QList<int>, indices);
    writeStore(store);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.size(), size);
    // Centred: the stored Top and Left give way.
    QCOMPARE(w.frameGeometry().center(), w.screen()->availableGeometry().center());
    QCOMPARE(storedOrder(w.selectorIndices()), indices);
    for (size_t i = 0; i < kSelectorNames.size(); ++i)
      if (indices[qsizetype(i)] == -1) {
        auto* box = control<QComboBox>(w, kSelectorNames[i]);
        QCOMPARE(box->currentIndex(), -1);
        QCOMPARE(box->currentText(), QString());
      }
  }

  // Typed text in one selector, the others on an item other than their first: the selector
  // reads and is saved as no item, and the conversion gets that option's no-item value.
  void typedTextSavedAsNoItem_data() {
    QTest::addColumn<int>("which");  // position in the stored order
    QTest::addColumn<QList<int>>("settings");  // settingsList of what the conversion is asked
    ConversionSettings chosen;  // kChosenIndices
    chosen.crop = CropFit::Crop327x207;
    chosen.sharpening = Sharpening::Low;
    chosen.oversaturation = Oversaturation::Hi;
    chosen.hdr = Hdr::Hi;
    chosen.colorRange = ColorRange::Maximum;
    chosen.colormap = Colormap::Relative;
    chosen.dither = Dither::FloydSteinberg;
    chosen.mode = OutputMode::Dfli;
    const std::array<std::function<void(ConversionSettings&)>, 8> noItem = {
        [](ConversionSettings& c) { c.crop = CropFit::Crop320x200; },
        [](ConversionSettings& c) { c.sharpening = Sharpening::None; },
        [](ConversionSettings& c) { c.oversaturation = Oversaturation::Desaturate; },  // 75 %
        [](ConversionSettings& c) { c.hdr = Hdr::None; },
        [](ConversionSettings& c) { c.colorRange = ColorRange::Normal; },
        [](ConversionSettings& c) { c.colormap = Colormap::Absolute; },
        [](ConversionSettings& c) { c.dither = Dither::None; },
        [](ConversionSettings& c) { c.mode = OutputMode::NormalWithoutViewer; },
    };
    for (int i = 0; i < 8; ++i) {
      ConversionSettings expected = chosen;
      noItem[size_t(i)](expected);
      QTest::newRow(kSelectorNames[size_t(i)]) << i << settingsList(expected);
    }
  }

  void typedTextSavedAsNoItem() {
    QFETCH(int, which);
    QFETCH(QList<int>, settings);
    QList<int> expected = kChosenIndices;
    expected[which] = -1;
    {
      MainWindow w;
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      for (size_t i = 0; i < kSelectorNames.size(); ++i)
        control<QComboBox>(w, kSelectorNames[i])->setCurrentIndex(kChosenIndices[qsizetype(i)]);
      QLineEdit* edit = control<QComboBox>(w, kSelectorNames[size_t(which)])->lineEdit();
      edit->selectAll();
      QTest::keyClicks(edit, QStringLiteral("zzz"));
      QCOMPARE(edit->text(), QStringLiteral("zzz"));
      QCOMPARE(storedOrder(w.selectorIndices()), expected);
      QCOMPARE(settingsList(settingsFromSelectors(w.selectorIndices())), settings);
      QVERIFY(w.close());
    }
    QCOMPARE(openSettingsStore()->value(kSettingNames[size_t(which) + 4]).toInt(), -1);
    MainWindow again;
    QCOMPARE(storedOrder(again.selectorIndices()), expected);
    auto* box = control<QComboBox>(again, kSelectorNames[size_t(which)]);
    QCOMPARE(box->currentIndex(), -1);
    QCOMPARE(box->currentText(), QString());
  }

  void unwritableSettingsGiveOneMessage() {
    // A file where the settings folder should be: no folder, no settings file.
    const QString blocked = path(QStringLiteral("blocked"));
    QVERIFY(QDir().mkpath(blocked));
    QFile file(blocked + QStringLiteral("/tavrix"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocked);
    FakeDialogs fake;
    {
      MainWindow w(fake.dialogs());
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      QVERIFY(w.close());
      QVERIFY(!w.isVisible());
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path(QStringLiteral("config")));
    QCOMPARE(fake.errors.size(), 1);
    QVERIFY2(fake.errors.first().contains(QStringLiteral("settings could not be saved")), qPrintable(fake.errors.first()));
  }

  void previewRectangle_data() {
    QTest::addColumn<QSize>("area");  // client width, client height - 88
    QTest::addColumn<QRect>("expected");
    QTest::newRow("design size") << QSize(640, 400) << QRect(0, 0, 640, 400);
    QTest::newRow("wide") << QSize(1000, 400) << QRect(180, 0, 640, 400);
    QTest::newRow("tall") << QSize(640, 612) << QRect(0, 106, 640, 400);
    // 641 x 200 / 320 = 400.625: rounded up, and the odd pixel of the centring goes below.
    QTest::newRow("height rounded to nearest") << QSize(641, 500) << QRect(0, 49, 641, 401);
    // 401 x 320 / 200 = 641.6: rounded up; (1000 - 642) / 2 = 179.
    QTest::newRow("width rounded to nearest") << QSize(1000, 401) << QRect(179, 0, 642, 401);
    QTest::newRow("one pixel too short") << QSize(641, 400) << QRect(0, 0, 640, 400);
  }

  void previewRectangle() {
    QFETCH(QSize, area);
    QFETCH(QRect, expected);
    QCOMPARE(previewRect(area.width(), area.height()), expected);
  }

  void fileNameRule_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << "/d/photo" << ".png" << "/d/photo.png";
    QTest::newRow("capitals kept") << "/d/photo.PNG" << ".png" << "/d/photo.PNG";
    QTest::newRow("mixed case kept") << "/d/demo.Prg" << ".prg" << "/d/demo.Prg";
    QTest::newRow("second extension") << "/d/photo.png.bak" << ".png" << "/d/photo.png.bak.png";
    QTest::newRow("other program's extension") << "/d/demo.png" << ".prg" << "/d/demo.png.prg";
    QTest::newRow("dot in a folder name") << "/d/v1.png/photo" << ".png" << "/d/v1.png/photo.png";
    QTest::newRow("trailing dot") << "/d/photo." << ".png" << "/d/photo..png";
    QTest::newRow("hidden-file name") << "/d/.png" << ".png" << "/d/.png";
  }

  void fileNameRule() {
    QFETCH(QString, chosen);
    QFETCH(QString, extension);
    QFETCH(QString, written);
    QCOMPARE(withExtension(chosen, extension), written);
  }

  // The click returns at once, with the buttons off and "Loading image." shown; then come each
  // stage's caption, the row groups' progress and "Ready", and the preview shows every state
  // of the conversion. Converting again starts from no picture.
  void loadShowsEachStage() {
    FakeDialogs fake;
    fake.openAnswer = picture_;
    MainWindow w(fake.dialogs());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    control<QComboBox>(w, "ComboBoxOutputMode")->setCurrentIndex(0);  // Normal: 25 groups of 8 rows
    QCOMPARE(buttonStates(w), QStringLiteral("1000"));
    TitleLog log(w);
    PaintLog paints(w);

    click(w, "ButtonLoad");
    // Nothing the load reports can have reached the window before its events are handled.
    QVERIFY(w.busy());
    QCOMPARE(w.windowTitle(), kPrefix + "Loading image.");
    QCOMPARE(buttonStates(w), QStringLiteral("0000"));
    QVERIFY(waitUntilIdle(w));

    QVERIFY(fake.errors.isEmpty());
    QCOMPARE(fake.openFilters.size(), 1);
    for (const char* pattern : {"*.png", "*.jpg", "*.jpeg", "*.bmp", "*.gif", "*.tif", "*.tiff", "*.webp", "*.ico"})
      QVERIFY2(fake.openFilters.first().contains(QLatin1String(pattern)), pattern);

    // Whole error tables are announced only by the tier that builds them.
    QStringList stages = {"Converting to color profile.", "Generating conversion buffers."};
    if (std::holds_alternative<ByDistanceTables>(kernelsFor(tierFromEnvironment()).pairing))
      stages << "calculating error table 1" << "calculating error table 2";
    stages << "calculating cell pairs";
    for (int g = 1; g <= 25; ++g) stages << QStringLiteral("Conversion progress: %1 / 25").arg(g);
    QCOMPARE(log.titles, QStringList{"Loading image."} + stages + QStringList{"Ready"});
    QCOMPARE(log.states, QStringList(log.titles.size() - 1, QStringLiteral("0000")) << QStringLiteral("1111"));

    // A 320x200 picture is taken over as it is.
    const Picture& source = *w.loadedImage();
    const QImage file(picture_);
    QCOMPARE(source.width, 320);
    QCOMPARE(source.height, 200);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) QCOMPARE(source.at(y, x), file.pixel(x, y) & 0xFFFFFFu);

    // What the preview showed, in order: the source, the candidate preview, the rows after
    // every group of 8, the result. Before it, nothing (the first paint may come before the log).
    const Picture& result = *w.output().resultImage;
    auto checkConversion = [&](const std::vector<PaintLog::Entry>& e) {
      QCOMPARE(e.size(), size_t(28));
      QCOMPARE(e[0].title, kPrefix + "Converting to color profile.");
      QVERIFY(e[0].picture->pixels == source.pixels);
      QCOMPARE(e[1].title, e[0].title);
      const Picture& candidates = *e[1].picture;
      QVERIFY(candidates.pixels != source.pixels);
      for (int g = 1; g <= 25; ++g) {
        QCOMPARE(e[size_t(1 + g)].title, kPrefix + QStringLiteral("Conversion progress: %1 / 25").arg(g));
        // Rows of finished groups are final; the rows below still show the candidate preview.
        const Picture& p = *e[size_t(1 + g)].picture;
        QVERIFY(std::equal(p.row(0), p.row(8 * g), result.row(0)));
        QVERIFY(std::equal(p.row(8 * g), p.row(0) + 320 * 200, candidates.row(8 * g)));
      }
      QCOMPARE(e[27].title, kPrefix + "Conversion progress: 25 / 25");
      QVERIFY(e[27].picture->pixels == result.pixels);
    };
    auto firstPicture = std::find_if(paints.entries.begin(), paints.entries.end(), [](const auto& e) { return e.picture; });
    QVERIFY(std::all_of(paints.entries.begin(), firstPicture, [](const auto& e) { return !e.picture; }));
    checkConversion({firstPicture, paints.entries.end()});
    if (QTest::currentTestFailed()) return;

    // The same again from the previous result: the conversion clears it first.
    const Pixels first = result.pixels;
    log.titles.clear(), log.states.clear(), paints.entries.clear();
    click(w, "ButtonConvert");
    QVERIFY(w.busy());
    QVERIFY(waitUntilIdle(w));
    QCOMPARE(log.titles, stages + QStringList{"Ready"});
    QCOMPARE(log.states, QStringList(stages.size(), QStringLiteral("0000")) << QStringLiteral("1111"));
    QVERIFY(!paints.entries.empty());
    QCOMPARE(paints.entries[0].title, kPrefix + "Converting to color profile.");
    QVERIFY(!paints.entries[0].picture);
    QVERIFY(w.output().resultImage->pixels == first);
    checkConversion({paints.entries.begin() + 1, paints.entries.end()});
  }

  // The fifth dither item is --dither mix-aware: the same program from the window and the CLI.
  void mixAwareSaveMatchesCli() {
    FakeDialogs fake;
    fake.openAnswer = picture_;
    MainWindow w(fake.dialogs());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    control<QComboBox>(w, "ComboBoxDither")->setCurrentIndex(4);
    QCOMPARE(control<QComboBox>(w, "ComboBoxDither")->currentText(), QStringLiteral("Mix-aware dither"));
    QVERIFY(clickAndWait(w, "ButtonLoad"));
    fake.saveAnswers = {path("mix-gui.prg")};
    QTest::mouseClick(control<QPushButton>(w, "ButtonSavePlus4"), Qt::LeftButton);
    QVERIFY(fake.errors.isEmpty());

    QProcess cli;
    cli.start(QStringLiteral(TAVRIX_CLI), {"--quiet", "--dither", "mix-aware", "--png", path("mix-cli.png"), "--prg",
                                           path("mix-cli.prg"), picture_});
    QVERIFY(cli.waitForFinished(120000));
    QCOMPARE(cli.exitCode(), 0);
    const QByteArray prg = fileBytes(path("mix-gui.prg"));
    QCOMPARE(prg.size(), 28650);
    QVERIFY(prg == fileBytes(path("mix-cli.prg")));
  }

  void savesMatchCli() {
    FakeDialogs fake;
    fake.openAnswer = picture_;
    MainWindow w(fake.dialogs());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (size_t i = 0; i < kSelectorNames.size(); ++i)
      control<QComboBox>(w, kSelectorNames[i])->setCurrentIndex(kChosenIndices[qsizetype(i)]);
    QVERIFY(clickAndWait(w, "ButtonLoad"));
    QCOMPARE(buttonStates(w), QStringLiteral("1111"));

    fake.saveAnswers = {path("gui-result"), path("gui-result.PRG"), path("folder.png")};
    QTest::mouseClick(control<QPushButton>(w, "ButtonSavePNG"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>(w, "ButtonSavePlus4"), Qt::LeftButton);
    QVERIFY(fake.errors.isEmpty());
    QCOMPARE(fake.saveFilters, (QStringList{"Portable Network Graphics (*.png)", ".prg files (*.prg)"}));

    QProcess cli;
    cli.start(QStringLiteral(TAVRIX_CLI),
              {"--quiet", "--crop", "327x207-crop", "--sharpen", "low", "--oversaturate", "hi", "--hdr", "hi",
               "--color-range", "max", "--colormap", "relative", "--dither", "floyd-steinberg", "--mode", "dfli",
               "--png", path("cli.png"), "--prg", path("cli.prg"), picture_});
    QVERIFY(cli.waitForFinished(120000));
    QCOMPARE(cli.exitCode(), 0);

    const QByteArray prg = fileBytes(path("gui-result.PRG"));
    QCOMPARE(prg.size(), 28650);
    QVERIFY(prg == fileBytes(path("cli.prg")));
    const QByteArray png = fileBytes(path("gui-result.png"));
    QVERIFY(!png.isEmpty());
    QVERIFY(png == fileBytes(path("cli.png")));

    // A folder cannot be written over.
    QVERIFY(QDir().mkpath(path("folder.png")));
    QTest::mouseClick(control<QPushButton>(w, "ButtonSavePNG"), Qt::LeftButton);
    QCOMPARE(fake.saveProposals.last(), path("picture-dfli.png"));
    QCOMPARE(fake.errors.size(), 1);
    QVERIFY2(fake.errors.first().contains(path("folder.png")), qPrintable(fake.errors.first()));
    QCOMPARE(buttonStates(w), QStringLiteral("1111"));
    QCOMPARE(w.windowTitle(), kPrefix + "Ready");

    // Cancelling writes nothing and asks nothing more.
    QTest::mouseClick(control<QPushButton>(w, "ButtonSavePlus4"), Qt::LeftButton);
    QCOMPARE(fake.saveProposals.last(), path("picture-dfli.prg"));
    QCOMPARE(fake.errors.size(), 1);
  }

  // Qt's own message boxes stand centred over the window, also for a file named on the command
  // line, whose load starts as soon as the window is shown.
  void messagesCentredOverTheWindow_data() {
    QTest::addColumn<QPoint>("moveTo");  // null: where the first showing put it
    QTest::newRow("at start-up") << QPoint();
    QTest::newRow("window moved") << QPoint(30, 40);
  }

  void messagesCentredOverTheWindow() {
    QFETCH(QPoint, moveTo);
    MainWindow w;
    w.show();
    if (!moveTo.isNull()) {
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      w.move(moveTo);
      QTRY_COMPARE(w.pos(), moveTo);
    }
    QRect box;
    QString text;
    QTimer look;
    connect(&look, &QTimer::timeout, &w, [&] {
      auto* message = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!message || !message->isVisible()) return;
      box = message->frameGeometry();
      text = message->text();
      message->accept();
    });
    look.start(10);
    w.loadAndConvert(path(QStringLiteral("missing.png")));
    QVERIFY(QTest::qWaitFor([&] { return !box.isNull(); }, 10000));
    QVERIFY(waitUntilIdle(w));
    QVERIFY2(text.contains("missing.png"), qPrintable(text));
    const QPoint offset = box.center() - w.frameGeometry().center();
    QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QStringLiteral("%1, %2").arg(offset.x()).arg(offset.y())));
  }

  // The save dialogs propose "<source name>-<mode>" in the source's folder while nothing has
  // been saved; a conversion without a mode has no mode word, and no .prg.
  void proposedSaveNames_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("mode");  // -1: typed text
    QTest::addColumn<QString>("png");
    QTest::addColumn<QString>("prg");  // empty: refused
    QTest::newRow("xs-dfli") << "holiday.jpg" << 3 << "holiday-xs-dfli.png" << "holiday-xs-dfli.prg";
    QTest::newRow("dfli") << "holiday.jpg" << 2 << "holiday-dfli.png" << "holiday-dfli.prg";
    QTest::newRow("qfli") << "holiday.jpg" << 1 << "holiday-qfli.png" << "holiday-qfli.prg";
    QTest::newRow("normal") << "holiday.jpg" << 0 << "holiday-normal.png" << "holiday-normal.prg";
    QTest::newRow("dots in the name") << "my.trip.PNG" << 0 << "my.trip-normal.png" << "my.trip-normal.prg";
    QTest::newRow("no mode") << "holiday.jpg" << -1 << "holiday.png" << "";
  }

  void proposedSaveNames() {
    QFETCH(QString, source);
    QFETCH(int, mode);
    QFETCH(QString, png);
    QFETCH(QString, prg);
    const QString folder = path(QStringLiteral("pictures"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + '/' + source;
    if (!QFileInfo::exists(file)) writeTestPicture(file, 320, 200, source.endsWith(".jpg") ? "JPEG" : "PNG");
    FakeDialogs fake;
    fake.openAnswer = file;
    MainWindow w(fake.dialogs());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* modes = control<QComboBox>(w, "ComboBoxOutputMode");
    modes->setCurrentIndex(mode);
    if (mode < 0) modes->setEditText(QStringLiteral("s"));
    QVERIFY(clickAndWait(w, "ButtonLoad"));
    click(w, "ButtonSavePNG");  // cancelled
    click(w, "ButtonSavePlus4");
    QStringList titles = {"Save .PNG image"}, proposals = {folder + '/' + png};
    if (!prg.isEmpty()) titles << "Save plus4 .prg", proposals << folder + '/' + prg;
    QCOMPARE(fake.saveTitles, titles);
    QCOMPARE(fake.saveProposals, proposals);
    QCOMPARE(fake.errors.size(), prg.isEmpty() ? 1 : 0);
  }

  // A save makes its folder the one proposed next, for any picture, and the folder goes into
  // the settings file beside the twelve values; none is written while nothing was saved.
  void lastSaveFolderKept() {
    const QString pictures = path(QStringLiteral("pictures")), saved = path(QStringLiteral("saved"));
    QVERIFY(QDir().mkpath(pictures) && QDir().mkpath(saved));
    const QString holiday = pictures + "/holiday.jpg", beach = pictures + "/beach.png";
    writeTestPicture(holiday, 320, 200, "JPEG");
    writeTestPicture(beach);
    {
      FakeDialogs fake;
      fake.openAnswer = holiday;
      MainWindow w(fake.dialogs());
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      control<QComboBox>(w, "ComboBoxOutputMode")->setCurrentIndex(0);
      QVERIFY(clickAndWait(w, "ButtonLoad"));
      fake.saveAnswers = {saved + "/mine"};
      click(w, "ButtonSavePNG");
      QVERIFY(QFileInfo::exists(saved + "/mine.png"));
      click(w, "ButtonSavePlus4");  // cancelled
      fake.openAnswer = beach;
      QVERIFY(clickAndWait(w, "ButtonLoad"));
      click(w, "ButtonSavePNG");
      QCOMPARE(fake.saveProposals, (QStringList{pictures + "/holiday-normal.png", saved + "/holiday-normal.prg",
                                                saved + "/beach-normal.png"}));
      QVERIFY(w.close());
      QVERIFY(fake.errors.isEmpty());
    }
    const std::unique_ptr<QSettings> store = openSettingsStore();
    QCOMPARE(store->allKeys().size(), 13);
    QCOMPARE(store->value(QStringLiteral("LastSaveFolder")).toString(), saved);
    QCOMPARE(readStoredValues(*store).size(), size_t(12));
  }

  // The folder from the settings file is proposed while it exists; a file without one (as
  // every file was before) proposes the source's folder.
  void lastSaveFolderRead_data() {
    QTest::addColumn<QString>("stored");  // "" for none
    QTest::addColumn<QString>("proposed");
    QTest::newRow("stored") << "saved" << "saved";
    QTest::newRow("none, an older file") << "" << "pictures";
    QTest::newRow("stored, since removed") << "removed" << "pictures";
  }

  void lastSaveFolderRead() {
    QFETCH(QString, stored);
    QFETCH(QString, proposed);
    for (const char* folder : {"pictures", "saved"}) QVERIFY(QDir().mkpath(path(folder)));
    const QString source = path("pictures/picture.png");
    if (!QFileInfo::exists(source)) QVERIFY(QFile::copy(picture_, source));
    writeStore(stored.isEmpty() ? QList<QPair<QString, QVariant>>{}
                                : QList<QPair<QString, QVariant>>{{"LastSaveFolder", path(stored)}});
    FakeDialogs fake;
    fake.openAnswer = source;
    MainWindow w(fake.dialogs());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    control<QComboBox>(w, "ComboBoxOutputMode")->setCurrentIndex(0);
    QVERIFY(clickAndWait(w, "ButtonLoad"));
    click(w, "ButtonSavePlus4");
    QCOMPARE(fake.saveProposals, QStringList{path(proposed) + "/picture-normal.prg"});
  }

  // The preview's menu: its items work on a finished conversion, and "Run in emulator" is there
  // only with a command in the settings file.
  void previewMenuItems_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("converted");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("no command, nothing converted") << "" << false << QStringList{"Save both:0", "Copy picture:0"};
    QTest::newRow("no command, converted") << "" << true << QStringList{"Save both:1", "Copy picture:1"};
    QTest::newRow("blank command") << "  " << true << QStringList{"Save both:1", "Copy picture:1"};
    QTest::newRow("a command, nothing converted")
        << "xplus4 -autostart %f" << false << QStringList{"Save both:0", "Copy picture:0", "Run in emulator:0"};
    QTest::newRow("a command, converted")
        << "xplus4 -autostart %f" << true << QStringList{"Save both:1", "Copy picture:1", "Run in emulator:1"};
  }

  void previewMenuItems() {
    QFETCH(QString, command);
    QFETCH(bool, converted);
    QFETCH(QStringList, items);
    writeStore({{"EmulatorCommand", command}});
    FakeDialogs fake;
    fake.openAnswer = picture_;
    MainWindow w(fake.dialogs());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    control<QComboBox>(w, "ComboBoxOutputMode")->setCurrentIndex(0);
    if (converted) QVERIFY(clickAndWait(w, "ButtonLoad"));
    QMenu* menu = openPreviewMenu(w);
    QVERIFY(menu);
    QCOMPARE(menuItems(*menu), items);
    menu->hide();
  }

  // "Save both" writes the files the save buttons write, under their proposed names, into one
  // chosen folder; files already there are replaced only when the user agrees.
  void saveBothWritesBothFiles() {
    FakeDialogs fake;
    fake.openAnswer = picture_;
    MainWindow w(fake.dialogs());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    control<QComboBox>(w, "ComboBoxOutputMode")->setCurrentIndex(1);
    QVERIFY(clickAndWait(w, "ButtonLoad"));
    fake.saveAnswers = {path("button.png"), path("button.prg")};
    click(w, "ButtonSavePNG");
    click(w, "ButtonSavePlus4");

    const QString both = path(QStringLiteral("both"));
    QVERIFY(QDir().mkpath(both));
    fake.folderAnswer = both;
    QMenu* menu = openPreviewMenu(w);
    QVERIFY(menu);
    menuItem(*menu, "Save both")->trigger();
    menu->hide();
    QCOMPARE(fake.folderStarts, QStringList{"Save both: " + dir_.path()});  // the last save's
    QVERIFY(fake.questions.isEmpty());
    QCOMPARE(folderEntries(both), (QStringList{"picture-qfli.png", "picture-qfli.prg"}));
    QCOMPARE(fileBytes(both + "/picture-qfli.png"), fileBytes(path("button.png")));
    QCOMPARE(fileBytes(both + "/picture-qfli.prg"), fileBytes(path("button.prg")));
    QCOMPARE(fileBytes(both + "/picture-qfli.prg").size(), 24554);

    // Files in the way: nothing written unless the user agrees.
    writeBytes(both + "/picture-qfli.png", "old");
    fake.confirmAnswer = false;
    menuItem(*menu, "Save both")->trigger();
    QCOMPARE(fake.questions, QStringList{"picture-qfli.png and picture-qfli.prg already exist in " + both +
                                         ". Replace them?"});
    QCOMPARE(fileBytes(both + "/picture-qfli.png"), QByteArray("old"));
    QVERIFY(QFile::remove(both + "/picture-qfli.prg"));
    fake.confirmAnswer = true;
    menuItem(*menu, "Save both")->trigger();
    QCOMPARE(fake.questions.last(), "picture-qfli.png already exists in " + both + ". Replace it?");
    QCOMPARE(fileBytes(both + "/picture-qfli.png"), fileBytes(path("button.png")));
    QCOMPARE(fileBytes(both + "/picture-qfli.prg"), fileBytes(path("button.prg")));
    QVERIFY(fake.errors.isEmpty());

    // The folder is the next proposal's; a conversion without a mode saves neither file.
    fake.saveAnswers.clear();
    click(w, "ButtonSavePNG");
    QCOMPARE(fake.saveProposals.last(), both + "/picture-qfli.png");
    control<QComboBox>(w, "ComboBoxOutputMode")->setEditText(QStringLiteral("s"));
    QVERIFY(clickAndWait(w, "ButtonConvert"));
    menuItem(*menu, "Save both")->trigger();
    QCOMPARE(fake.errors.size(), 1);
    QVERIFY2(fake.errors[0].contains("without an output mode"), qPrintable(fake.errors[0]));
    QCOMPARE(fake.folderStarts.size(), 3);
  }

  void copyPictureToTheClipboard() {
    FakeDialogs fake;
    fake.openAnswer = picture_;
    MainWindow w(fake.dialogs());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    control<QComboBox>(w, "ComboBoxOutputMode")->setCurrentIndex(0);
    QVERIFY(clickAndWait(w, "ButtonLoad"));
    QGuiApplication::clipboard()->clear();
    QMenu* menu = openPreviewMenu(w);
    QVERIFY(menu);
    menuItem(*menu, "Copy picture")->trigger();
    menu->hide();
    const QImage copied = QGuiApplication::clipboard()->image();
    const Picture& result = *w.output().resultImage;
    QCOMPARE(copied.size(), QSize(320, 200));
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) QCOMPARE(copied.pixel(x, y) & 0xFFFFFFu, result.at(y, x));
  }

  void emulatorCommandLineBuilt_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("line");
    const QString f = QStringLiteral("/tmp/a b/holiday-xs-dfli.prg");
    QTest::newRow("xplus4") << "xplus4 -autostart %f" << QStringList{"xplus4", "-autostart", f};
    QTest::newRow("no %f: the file last") << "xplus4" << QStringList{"xplus4", f};
    QTest::newRow("quoted program, %f inside a word")
        << "\"/opt/my emu/xplus4\" -autostart=%f -silent" << QStringList{"/opt/my emu/xplus4", "-autostart=" + f, "-silent"};
    QTest::newRow("%f twice") << "emu %f --also %f" << QStringList{"emu", f, "--also", f};
    QTest::newRow("no words") << "   " << QStringList{};
  }

  void emulatorCommandLineBuilt() {
    QFETCH(QString, command);
    QFETCH(QStringList, line);
    QCOMPARE(emulatorCommandLine(command, QStringLiteral("/tmp/a b/holiday-xs-dfli.prg")), line);
  }

  // "Run in emulator" starts the command from the settings file on a temporary copy of the
  // program; here a script that records its arguments and copies the file it was given.
  void runInEmulatorStartsTheCommand() {
    const QString bin = path(QStringLiteral("emulator bin"));
    QVERIFY(QDir().mkpath(bin));
    const QString script = bin + "/record";
    writeBytes(script,
               "#!/bin/sh\n"
               "dir=$(dirname \"$0\")\n"
               "printf '%s\\n' \"$@\" > \"$dir/arguments.part\"\n"
               "for a in \"$@\"; do case \"$a\" in *.prg) cp \"$a\" \"$dir/program.prg\";; esac; done\n"
               "mv \"$dir/arguments.part\" \"$dir/arguments\"\n");
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    writeStore({{"EmulatorCommand", "\"" + script + "\" -autostart %f"}});
    FakeDialogs fake;
    fake.openAnswer = picture_;
    MainWindow w(fake.dialogs());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* mode = control<QComboBox>(w, "ComboBoxOutputMode");
    mode->setEditText(QStringLiteral("s"));
    QVERIFY(clickAndWait(w, "ButtonLoad"));
    QMenu* menu = openPreviewMenu(w);
    QVERIFY(menu);
    menu->hide();
    // Without a mode there is no program to run.
    menuItem(*menu, "Run in emulator")->trigger();
    QCOMPARE(fake.errors.size(), 1);
    QVERIFY2(fake.errors[0].contains("without an output mode"), qPrintable(fake.errors[0]));

    mode->setCurrentIndex(0);
    QVERIFY(clickAndWait(w, "ButtonConvert"));
    menuItem(*menu, "Run in emulator")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(bin + "/arguments"), 10000);
    QCOMPARE(fake.errors.size(), 1);
    const QStringList arguments = QString::fromLocal8Bit(fileBytes(bin + "/arguments")).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(arguments.size(), 2);
    QCOMPARE(arguments[0], QStringLiteral("-autostart"));
    QVERIFY2(arguments[1].endsWith("/picture-normal.prg") && !arguments[1].startsWith(dir_.path()),
             qPrintable(arguments[1]));
    const PrgImage& prg = w.output().prgImage;
    QCOMPARE(fileBytes(bin + "/program.prg"), QByteArray(reinterpret_cast<const char*>(prg.bytes.data()), prg.length));
    QCOMPARE(prg.length, 12098);

    // A command that cannot be started says so.
    writeStore({{"EmulatorCommand", path("no-such-emulator") + " %f"}});
    MainWindow other(fake.dialogs());
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    control<QComboBox>(other, "ComboBoxOutputMode")->setCurrentIndex(0);
    QVERIFY(clickAndWait(other, "ButtonLoad"));
    menuItem(*control<QMenu>(other, "PreviewMenu"), "Run in emulator")->trigger();
    QCOMPARE(fake.errors.size(), 2);
    QVERIFY2(fake.errors[1].startsWith("The emulator could not be started"), qPrintable(fake.errors[1]));
  }

  // "Convert again" converts the picture as it was loaded (the file is gone by then), framed by
  // the current crop/fit choice; each result is the command line's for the same choice. A
  // failed load keeps the loaded picture.
  void convertAgainAppliesTheCropChoice() {
    const QString wide = path(QStringLiteral("wide.png"));
    writeTestPicture(wide, 480, 240);
    const QStringList words = {"320x200-crop", "320x200-fit", "327x207-crop", "327x207-fit"};
    QList<QByteArray> expected;
    for (const QString& crop : words) {
      const QString prg = path("wide-" + crop + ".prg");
      QProcess cli;
      cli.start(QStringLiteral(TAVRIX_CLI), {"--quiet", "--mode", "normal", "--crop", crop, "--prg", prg, wide});
      QVERIFY(cli.waitForFinished(60000));
      QCOMPARE(cli.exitCode(), 0);
      expected << fileBytes(prg);
      QCOMPARE(expected.last().size(), 12098);
    }
    const QString broken = path(QStringLiteral("broken-wide.png"));
    writeBytes(broken, "no picture");

    FakeDialogs fake;
    fake.openAnswer = wide;
    MainWindow w(fake.dialogs());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* crop = control<QComboBox>(w, "ComboBoxCrop");
    control<QComboBox>(w, "ComboBoxOutputMode")->setCurrentIndex(0);
    auto program = [&] {
      const PrgImage& prg = w.output().prgImage;
      return QByteArray(reinterpret_cast<const char*>(prg.bytes.data()), prg.length);
    };
    QVERIFY(clickAndWait(w, "ButtonLoad"));
    QCOMPARE(program(), expected[0]);
    QCOMPARE(w.loadedImage()->width, 480);
    QVERIFY(QFile::remove(wide));

    for (const int choice : {2, 1, 0, 0}) {  // the same choice twice gives the same bytes
      crop->setCurrentIndex(choice);
      QVERIFY(clickAndWait(w, "ButtonConvert"));
      QCOMPARE(program(), expected[choice]);
      QCOMPARE(w.loadedImage()->width, 480);  // kept as loaded: each conversion frames it
    }

    fake.openAnswer = broken;
    QVERIFY(clickAndWait(w, "ButtonLoad"));
    QCOMPARE(fake.errors.size(), 1);
    crop->setCurrentIndex(3);
    QVERIFY(clickAndWait(w, "ButtonConvert"));
    QCOMPARE(program(), expected[3]);
    QCOMPARE(fake.errors.size(), 1);
  }

  // A conversion without an output mode gives a PNG but no .prg: its program image has no viewer
  // and could not run. What counts is the mode of the conversion, not the selector's now.
  void programWithoutAModeRefused() {
    FakeDialogs fake;
    fake.openAnswer = picture_;
    MainWindow w(fake.dialogs());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QLineEdit* mode = control<QComboBox>(w, "ComboBoxOutputMode")->lineEdit();
    mode->selectAll();
    QTest::keyClicks(mode, QStringLiteral("s"));
    QVERIFY(clickAndWait(w, "ButtonLoad"));
    QCOMPARE(buttonStates(w), QStringLiteral("1111"));
    QCOMPARE(w.output().prgImage.length, 28674);

    click(w, "ButtonSavePlus4");
    QCOMPARE(fake.errors.size(), 1);
    QVERIFY2(fake.errors[0].contains("without an output mode") && fake.errors[0].contains("Choose a mode"),
             qPrintable(fake.errors[0]));
    QVERIFY(fake.saveFilters.isEmpty());  // no dialog asked for a name
    fake.saveAnswers = {path("no-mode.png")};
    click(w, "ButtonSavePNG");
    QCOMPARE(fake.errors.size(), 1);
    QCOMPARE(QImage(path("no-mode.png")).size(), QSize(320, 200));

    control<QComboBox>(w, "ComboBoxOutputMode")->setCurrentIndex(0);
    QVERIFY(clickAndWait(w, "ButtonConvert"));
    mode->selectAll();
    QTest::keyClicks(mode, QStringLiteral("s"));
    fake.saveAnswers = {path("normal.prg")};
    click(w, "ButtonSavePlus4");
    QCOMPARE(fake.errors.size(), 1);
    QCOMPARE(fileBytes(path("normal.prg")).size(), 12098);
  }

  // "Load and convert" with a program tavrix wrote shows the picture the Plus/4 shows, as
  // --decode writes it, without converting; both saves give back what was opened. Any other .prg
  // is one message, and the picture shown stays.
  void openingAProgramShowsItsPicture() {
    QProcess cli;
    cli.start(QStringLiteral(TAVRIX_CLI), {"--quiet", "--mode", "xs-dfli", "--prg", path("shown.prg"), picture_});
    QVERIFY(cli.waitForFinished(120000));
    QCOMPARE(cli.exitCode(), 0);
    cli.start(QStringLiteral(TAVRIX_CLI), {"--quiet", "--decode", "--png", path("decoded.png"), path("shown.prg")});
    QVERIFY(cli.waitForFinished(120000));
    QCOMPARE(cli.exitCode(), 0);

    FakeDialogs fake;
    fake.openAnswer = path("shown.prg");
    MainWindow w(fake.dialogs());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    control<QComboBox>(w, "ComboBoxOutputMode")->setCurrentIndex(0);  // the program's mode counts
    QVERIFY(clickAndWait(w, "ButtonLoad"));
    QCOMPARE(fake.errors, QStringList());
    QCOMPARE(fake.openFilters.size(), 1);
    QVERIFY2(fake.openFilters[0].startsWith("Pictures and Plus/4 programs (") && fake.openFilters[0].contains("*.prg"),
             qPrintable(fake.openFilters[0]));
    QCOMPARE(w.windowTitle(), kPrefix + "Ready");
    QCOMPARE(buttonStates(w), QStringLiteral("1011"));  // nothing to convert again
    QVERIFY(w.loadedImage() == nullptr);
    const QImage decoded(path("decoded.png"));
    QCOMPARE(decoded.size(), QSize(320, 200));
    const Picture& shown = *w.output().resultImage;
    int differing = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        differing += (decoded.pixel(x, y) & 0xFFFFFF) != shown.at(y, x);
      }
    QCOMPARE(differing, 0);

    fake.saveAnswers = {path("again.png"), path("again.prg")};
    click(w, "ButtonSavePNG");
    click(w, "ButtonSavePlus4");
    QCOMPARE(fake.errors, QStringList());
    QCOMPARE(fake.saveProposals, (QStringList{path("shown.png"), path("shown.prg")}));
    QVERIFY(fileBytes(path("again.png")) == fileBytes(path("decoded.png")));
    QVERIFY(fileBytes(path("again.prg")) == fileBytes(path("shown.prg")));

    // A BASIC program and a cut tavrix program are refused alike.
    writeBytes(path("basic.prg"), QByteArray::fromHex("01100b100a009e3431303900000000"));
    QByteArray cut = fileBytes(path("shown.prg"));
    cut.chop(100);
    writeBytes(path("cut.prg"), cut);
    for (const QString& other : {path("basic.prg"), path("cut.prg")}) {
      fake.errors.clear();
      fake.openAnswer = other;
      QVERIFY(clickAndWait(w, "ButtonLoad"));
      QCOMPARE(fake.errors.size(), 1);
      QVERIFY2(fake.errors[0].startsWith(other + ": "), qPrintable(fake.errors[0]));
      QCOMPARE(buttonStates(w), QStringLiteral("1011"));
      QCOMPARE(w.output().resultImage->at(100, 160), shown.at(100, 160));
    }

    // A picture loaded afterwards converts as ever, and its names carry the mode again.
    fake.errors.clear();
    fake.openAnswer = picture_;
    QVERIFY(clickAndWait(w, "ButtonLoad"));
    QCOMPARE(fake.errors, QStringList());
    QCOMPARE(buttonStates(w), QStringLiteral("1111"));
    QCOMPARE(w.output().prgImage.length, 12098);
    fake.saveAnswers = {};
    click(w, "ButtonSavePNG");
    QCOMPARE(fake.saveProposals.last(), path("picture-normal.png"));
  }

  void previewPaintedByNearestPixel_data() {
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QRect>("picture");
    QTest::newRow("design size") << QSize(640, 488) << QRect(0, 0, 640, 400);
    QTest::newRow("wide") << QSize(1000, 488) << QRect(180, 0, 640, 400);
    QTest::newRow("tall") << QSize(640, 700) << QRect(0, 106, 640, 400);
  }

  void previewPaintedByNearestPixel() {
    QFETCH(QSize, client);
    QFETCH(QRect, picture);
    std::unique_ptr<MainWindow>& w = converted_;
    if (!w) {
      w = std::make_unique<MainWindow>();
      w->show();
      QVERIFY(QTest::qWaitForWindowExposed(w.get()));
      control<QComboBox>(*w, "ComboBoxOutputMode")->setCurrentIndex(0);
      w->loadAndConvert(picture_);  // as the command line does
      QVERIFY(waitUntilIdle(*w));
      QCOMPARE(w->windowTitle(), kPrefix + "Ready");
    }
    w->resize(client);
    QTRY_COMPARE(w->size(), client);
    QWidget* preview = w->findChild<QWidget*>(QStringLiteral("Preview"));
    QCOMPARE(preview->geometry(), QRect(0, 0, client.width(), client.height() - 88));

    const QImage shot = w->grab(preview->geometry()).toImage();
    const Picture& result = *w->output().resultImage;
    const QRgb background = w->palette().color(QPalette::Window).rgb();
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        // A 2x enlargement: each picture pixel covers exactly 2x2 window pixels.
        const QRgb want = picture.contains(x, y)
                              ? 0xFF000000u | result.at((y - picture.top()) / 2, (x - picture.left()) / 2)
                              : background;
        if (shot.pixel(x, y) != want)
          QFAIL(qPrintable(QStringLiteral("window pixel (%1, %2) is %3, not %4")
                               .arg(x).arg(y).arg(shot.pixel(x, y), 8, 16).arg(want, 8, 16)));
      }
  }

  // Every kind of bad file through the open dialog, after a finished conversion: one
  // message naming the file and the reason, and the window as it was. Pictures at the
  // edges convert.
  void badFileKeepsTheWindowAsItWas_data() {
    QTest::addColumn<int>("which");
    const auto& inputs = tavrix::testing::badInputs();
    for (size_t i = 0; i < inputs.size(); ++i) QTest::newRow(inputs[i].kind.c_str()) << int(i);
  }

  void badFileKeepsTheWindowAsItWas() {
    QFETCH(int, which);
    const tavrix::testing::BadInput& input = tavrix::testing::badInputs()[size_t(which)];
    if (input.needsUnprivileged && !tavrix::testing::canDropRoot()) QSKIP("this system does not let a child become user 65534");
    const QString folder = path(QStringLiteral("bad-") + QString::fromStdString(input.kind));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder, QFile::permissions(dir_.path())));

    FakeDialogs fake;
    fake.openAnswer = picture_;
    MainWindow w(fake.dialogs());
    showAndConvertInNormal(w);
    if (QTest::currentTestFailed()) return;
    QVERIFY(fake.errors.isEmpty());

    const QString bad = QFile::decodeName(QByteArray::fromStdString(input.make(folder.toStdString())));
    fake.openAnswer = bad;
    const Seen seen = actAndLook(w, fake, {input.needsUnprivileged, -1}, [&] {
      if (!clickAndWait(w, "ButtonLoad")) fake.errors << QStringLiteral("still busy");
    });
    qInfo("%s: %s", input.kind.c_str(), qPrintable(seen.errors.join(" | ")));
    QCOMPARE(seen.title, kPrefix + "Ready");
    QCOMPARE(seen.buttons, QStringLiteral("1111"));
    if (input.reason.empty()) {
      QCOMPARE(seen.errors, QStringList());
      QVERIFY(!seen.sourceKept);
      QVERIFY(!seen.resultKept);
      QVERIFY(w.loadedImage());
      QCOMPARE(w.output().resultImage->width, 320);
      QCOMPARE(w.output().prgImage.length, 12098);
      return;
    }
    QCOMPARE(seen.errors.size(), 1);
    const QString expected = bad + ": " + QString::fromStdString(input.reason);
    QVERIFY2(seen.errors.first().startsWith(expected), qPrintable(seen.errors.first() + " / " + expected));
    QVERIFY(seen.sourceKept);
    QVERIFY(seen.resultKept);
  }

  // A save that fails: one message with the file and the system's reason, no file damaged,
  // no temporary left, and both buttons still save to a good place.
  void failedSaveKeepsFilesAndTheWindow_data() {
    QTest::addColumn<QString>("place");  // under the row's folder: where the failing saves go
    QTest::addColumn<int>("error");
    QTest::newRow("read-only folder") << "ro" << int(EACCES);
    QTest::newRow("full disk") << "disk" << 0;  // ENOSPC, or EFBIG under the stand-in limit
    QTest::newRow("name of a folder") << "folders" << int(EISDIR);
    QTest::newRow("folder does not exist") << "missing" << int(ENOENT);
  }

  void failedSaveKeepsFilesAndTheWindow() {
    QFETCH(QString, place);
    QFETCH(int, error);
    const QString row = path(QStringLiteral("save-") + place);
    const QString good = row + "/good";
    QVERIFY(QDir().mkpath(good));
    QVERIFY(QFile::setPermissions(row, QFile::permissions(dir_.path())));
    tavrix::testing::handToNobody(good.toStdString());

    std::optional<tavrix::testing::TinyDisk> disk;
    tavrix::testing::ChildLimits limits;
    QString target = row + "/" + place;  // the folder of result.png and result.prg
    if (place == "ro") {
      if (!tavrix::testing::canDropRoot()) QSKIP("this system does not let a child become user 65534");
      QVERIFY(QDir().mkpath(target));
      limits.withoutRoot = true;
    } else if (place == "disk") {
      disk.emplace((row + "/disk").toStdString());
      target = QString::fromStdString(disk->dir().string());
      limits = disk->limits();
      error = disk->error();
      qInfo("full disk: %s", disk->method());
    } else if (place == "folders") {
      QVERIFY(QDir().mkpath(target + "/result.png"));
      QVERIFY(QDir().mkpath(target + "/result.prg"));
      writeBytes(target + "/result.png/inside", "keep");
    }
    const bool existing = place == "ro" || place == "disk";
    if (existing) {
      writeBytes(target + "/result.png", "earlier png");
      writeBytes(target + "/result.prg", "earlier prg");
    }
    if (place == "ro") {
      QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                                QFile::ReadOther | QFile::ExeOther));
    }
    const QStringList before = folderEntries(target);

    FakeDialogs fake;
    fake.openAnswer = picture_;
    MainWindow w(fake.dialogs());
    showAndConvertInNormal(w);
    if (QTest::currentTestFailed()) return;

    fake.saveAnswers = {target + "/result.png", target + "/result.prg", good + "/again.png", good + "/again.prg"};
    QStringList errorsAfterFailures;
    const Seen seen = actAndLook(w, fake, limits, [&] {
      QTest::mouseClick(control<QPushButton>(w, "ButtonSavePNG"), Qt::LeftButton);
      QTest::mouseClick(control<QPushButton>(w, "ButtonSavePlus4"), Qt::LeftButton);
      // The second pair must work: the failures left nothing stuck.
      QTest::mouseClick(control<QPushButton>(w, "ButtonSavePNG"), Qt::LeftButton);
      QTest::mouseClick(control<QPushButton>(w, "ButtonSavePlus4"), Qt::LeftButton);
    });
    qInfo("%s: %s", qPrintable(place), qPrintable(seen.errors.join(" | ")));
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    QCOMPARE(seen.errors, (QStringList{target + "/result.png: " + reason, target + "/result.prg: " + reason}));
    QCOMPARE(seen.title, kPrefix + "Ready");
    QCOMPARE(seen.buttons, QStringLiteral("1111"));
    QVERIFY(seen.resultKept);

    if (existing) {
      QCOMPARE(fileBytes(target + "/result.png"), QByteArray("earlier png"));
      QCOMPARE(fileBytes(target + "/result.prg"), QByteArray("earlier prg"));
    }
    if (place == "folders") QCOMPARE(fileBytes(target + "/result.png/inside"), QByteArray("keep"));
    QCOMPARE(folderEntries(target), before);  // no temporary left behind
    QCOMPARE(fileBytes(good + "/again.prg").size(), 12098);
    QCOMPARE(QImage(good + "/again.png").size(), QSize(320, 200));
  }

  // Whatever the settings file holds, the window starts; reading stops at the first value
  // that is missing or no int, and it and the rest keep their defaults.
  void settingsFileGarbage_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QSize>("size");  // client size
    QTest::addColumn<QList<int>>("indices");
    const QByteArray values =
        "Top=5\nLeft=7\nWidth=760\nHeight=700\nCrop=2\nSharpen=1\nOversaturate=4\nHDR=2\n"
        "ColorRange=1\nColormap=1\nDither=3\nOutputMode=0\n";
    const QList<int> all = {2, 1, 4, 2, 1, 1, 3, 0};
    const QSize stored(752, 673), design(640, 488);
    auto replaced = [&](const char* from, const char* to) { return QByteArray(values).replace(from, to); };
    QByteArray garbage(4096, '\0');
    std::mt19937 random(11);
    for (char& c : garbage) c = char(random());

    // The hand-written file is read as the window writes it.
    QTest::newRow("all twelve, hand-written") << "[General]\n" + values << stored << all;
    QTest::newRow("no section line") << values << stored << all;
    QTest::newRow("binary garbage") << garbage << design << kDefaultIndices;
    QTest::newRow("garbage after the values") << values + garbage << stored << all;
    QTest::newRow("Top beyond int range") << replaced("Top=5", "Top=99999999999999999999") << design << kDefaultIndices;
    QTest::newRow("Width 2^31") << replaced("Width=760", "Width=2147483648") << design << kDefaultIndices;
    QTest::newRow("Crop below int range") << replaced("Crop=2", "Crop=-2147483649") << stored << kDefaultIndices;
    QTest::newRow("Dither 2^32 + 3") << replaced("Dither=3", "Dither=4294967299") << stored
                                     << QList<int>{2, 1, 4, 2, 1, 1, 0, 3};
    QTest::newRow("Height without '='") << replaced("Height=700", "Height 700") << QSize(752, 488) << kDefaultIndices;
    QTest::newRow("HDR as '=2'") << replaced("HDR=2", "=2") << stored << QList<int>{2, 1, 4, 0, 0, 0, 0, 3};
    QTest::newRow("values in another section") << "[tavrix]\n" + values << design << kDefaultIndices;
    // Qt reads the keys under an unclosed "[General" as General's.
    QTest::newRow("section line cut off") << "[General\n" + values << stored << all;
    QTest::newRow("another section midway") << replaced("Crop=2", "[Other]\nCrop=2") << stored << kDefaultIndices;
  }

  void settingsFileGarbage() {
    QFETCH(QByteArray, content);
    QFETCH(QSize, size);
    QFETCH(QList<int>, indices);
    SettingsPathGuard guard{path(QStringLiteral("config"))};
    const QString folder = path(QStringLiteral("settings-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(QDir().mkpath(folder + "/tavrix"));
    writeBytes(folder + "/tavrix/tavrix.conf", content);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);

    FakeDialogs fake;
    QList<int> shown;
    {
      MainWindow w(fake.dialogs());
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      QCOMPARE(w.size(), size);
      QCOMPARE(storedOrder(w.selectorIndices()), indices);
      QVERIFY(w.close());
    }
    // Closing writes a whole file again, which the next start reads.
    QVERIFY(fake.errors.isEmpty());
    MainWindow again(fake.dialogs());
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QCOMPARE(again.size(), size);
    QCOMPARE(storedOrder(again.selectorIndices()), indices);
  }

  // Found by the settings fuzzer: a stored "Left" of 2147483647 and then the widest "Width" put
  // the hidden window's right edge past the largest int, where QRect wrapped it round to the
  // far left (undefined behaviour in its arithmetic). The window must stay a proper rectangle.
  void farOutStoredPositionsKeepTheWindowWhole_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("the file it failed on")
        << QByteArray("[General]\nTop=-2147483648\nLeft=2147483647\nWidth=2147483647\nHeight=-2147483648\n"
                      "Crop=2147483647\nSharpen=-2147483648\nOversaturate=99\nHDR=-99\nColorRange=1\nColormap=1\n"
                      "Dither=1\nOutputMode=1\n");
    QTest::newRow("far out the other way")
        << QByteArray("[General]\nTop=2147483647\nLeft=-2147483648\nWidth=2147483647\nHeight=2147483647\n");
    QTest::newRow("an ordinary size") << QByteArray("[General]\nTop=5\nLeft=2147483000\nWidth=700\nHeight=600\n");
  }

  void farOutStoredPositionsKeepTheWindowWhole() {
    QFETCH(QByteArray, content);
    SettingsPathGuard guard{path(QStringLiteral("config"))};
    const QString folder = path(QStringLiteral("far-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(QDir().mkpath(folder + "/tavrix"));
    writeBytes(folder + "/tavrix/tavrix.conf", content);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);

    FakeDialogs fake;
    const MainWindow w(fake.dialogs());  // reads the file
    for (const QRect& g : {w.geometry(), w.frameGeometry()}) {
      QVERIFY(g.right() >= g.left());
      QVERIFY(g.bottom() >= g.top());
    }
    QVERIFY(w.width() >= 640);
    QVERIFY(w.height() >= 488);
  }

  // A settings file the window cannot read: it starts with every default, and closing
  // gives at most one message.
  void settingsFileUnusable_data() {
    QTest::addColumn<bool>("unreadable");  // false: the settings file is a folder
    QTest::newRow("a folder") << false;
    QTest::newRow("unreadable") << true;
  }

  void settingsFileUnusable() {
    QFETCH(bool, unreadable);
    if (unreadable && !tavrix::testing::canDropRoot()) QSKIP("this system does not let a child become user 65534");
    SettingsPathGuard guard{path(QStringLiteral("config"))};
    const QString folder = path(unreadable ? QStringLiteral("settings-unreadable") : QStringLiteral("settings-folder"));
    const QString file = folder + "/tavrix/tavrix.conf";
    QVERIFY(QDir().mkpath(folder + "/tavrix"));
    QVERIFY(QFile::setPermissions(folder, QFile::permissions(dir_.path())));
    QVERIFY(QFile::setPermissions(folder + "/tavrix", QFile::permissions(dir_.path())));
    if (unreadable) {
      writeBytes(file, "[General]\nTop=5\nLeft=7\nWidth=760\nHeight=700\nCrop=2\n");
      QVERIFY(QFile::setPermissions(file, {}));
    } else {
      QVERIFY(QDir().mkpath(file));
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);

    // The window is made and closed where the file is unreadable (a child without root).
    auto startAndClose = [&]() -> std::string {
      FakeDialogs fake;
      MainWindow w(fake.dialogs());
      w.show();
      if (!QTest::qWaitForWindowExposed(&w)) return "not exposed";
      QStringList indices;
      for (int i : storedOrder(w.selectorIndices())) indices << QString::number(i);
      w.close();
      return QStringLiteral("%1x%2\n%3\n%4").arg(w.width()).arg(w.height()).arg(indices.join(',')).arg(fake.errors.join(" | "))
          .toStdString();
    };
    const std::string text = unreadable ? tavrix::testing::runInChild({true, -1}, startAndClose).text : startAndClose();
    const QStringList lines = QString::fromStdString(text).split('\n');
    qInfo("%s", qPrintable(lines.join(" / ")));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("640x488"));
    QCOMPARE(lines[1], QStringLiteral("0,0,0,0,0,0,0,3"));
    QVERIFY2(lines[2].isEmpty() || (!lines[2].contains(" | ") && lines[2].contains("settings could not be saved")),
             qPrintable(lines[2]));
    if (!unreadable) {
      QVERIFY(QFileInfo(file).isDir());
      QVERIFY2(lines[2].contains("settings could not be saved"), qPrintable(lines[2]));
    }
  }

  void cleanupTestCase() { converted_.reset(); }

  void failuresLeaveAUsableWindow() {
    const QString broken = path(QStringLiteral("broken.png"));
    {
      QFile f(broken);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("this is no picture\n");
    }
    FakeDialogs fake;
    fake.openAnswer = broken;
    MainWindow w(fake.dialogs());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    control<QComboBox>(w, "ComboBoxOutputMode")->setCurrentIndex(0);
    auto load = [&] { QVERIFY(clickAndWait(w, "ButtonLoad")); };

    // Nothing loaded yet: only loading is possible after the message.
    load();
    QCOMPARE(fake.errors.size(), 1);
    QVERIFY2(fake.errors.last().contains(broken), qPrintable(fake.errors.last()));
    QCOMPARE(w.windowTitle(), kPrefix + "Ready");
    QCOMPARE(buttonStates(w), QStringLiteral("1000"));
    QVERIFY(!w.loadedImage());

    // A dropped picture loads and converts.
    QMimeData text;
    text.setText(QStringLiteral("no file"));
    QDragEnterEvent textEnter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &textEnter);
    QVERIFY(!textEnter.isAccepted());
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(picture_)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    QTRY_COMPARE_WITH_TIMEOUT(buttonStates(w), QStringLiteral("1111"), 60000);
    QVERIFY(!w.busy());
    QCOMPARE(w.windowTitle(), kPrefix + "Ready");
    const Pixels converted = w.output().resultImage->pixels;

    // A failed load keeps the source and the finished result, and everything stays usable.
    load();
    QCOMPARE(fake.errors.size(), 2);
    QCOMPARE(w.windowTitle(), kPrefix + "Ready");
    QCOMPARE(buttonStates(w), QStringLiteral("1111"));
    QVERIFY(w.output().resultImage->pixels == converted);

#if defined(Q_OS_LINUX) && !defined(__SANITIZE_ADDRESS__)  // the sanitizer allocates by rules of its own
    // A conversion that runs out of memory overwrites the result: nothing left to save. The
    // plain kernels' 62.5 MiB error table cannot be had 32 MiB above what the process holds;
    // the fast tiers need about 8 MB. RLIMIT_DATA rather than RLIMIT_AS: a thread's malloc arena
    // has 64 MiB of address space reserved already, and only the data limit stops it growing.
    {
      const EnvironmentGuard plain("TAVRIX_KERNELS", "plain");
      TitleLog log(w);
      rlimit old{};
      QCOMPARE(getrlimit(RLIMIT_DATA, &old), 0);
      const long long usedKb = statusKb("VmData:");
      QVERIFY(usedKb > 0);
      rlimit tight = old;
      tight.rlim_cur = rlim_t(usedKb + 32 * 1024) * 1024;
      QCOMPARE(setrlimit(RLIMIT_DATA, &tight), 0);
      click(w, "ButtonConvert");
      const bool ended = waitUntilIdle(w);
      QCOMPARE(setrlimit(RLIMIT_DATA, &old), 0);
      QVERIFY(ended);
      QCOMPARE(fake.errors.size(), 3);
      QCOMPARE(fake.errors.last(), QStringLiteral("Not enough memory to convert the picture."));
      // The allocation failed inside the conversion, as the plain pairing's tables were made.
      QCOMPARE(log.titles, (QStringList{"Converting to color profile.", "Generating conversion buffers.",
                                        "calculating error table 1", "Ready"}));
      QCOMPARE(w.windowTitle(), kPrefix + "Ready");
      QCOMPARE(buttonStates(w), QStringLiteral("1100"));
      QVERIFY(!w.output().resultImage);
    }

    QVERIFY(clickAndWait(w, "ButtonConvert"));
    QCOMPARE(fake.errors.size(), 3);
    QCOMPARE(buttonStates(w), QStringLiteral("1111"));
    QVERIFY(w.output().resultImage->pixels == converted);
#endif
  }

  // A picture that takes a while to read: the window handles its events all along (a 10 ms
  // timer keeps firing), and the conversion starts once the load has ended.
  void windowRespondsWhileLoading() {
    FakeDialogs fake;
    fake.openAnswer = photo(4000, 3000);
    MainWindow w(fake.dialogs());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    control<QComboBox>(w, "ComboBoxOutputMode")->setCurrentIndex(0);
    int ticksWhileLoading = 0;
    QTimer timer;
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, &w, [&] { ticksWhileLoading += w.windowTitle() == kPrefix + "Loading image."; });
    timer.start();
    QElapsedTimer clock;
    clock.start();
    click(w, "ButtonLoad");
    const qint64 clickMs = clock.elapsed();
    QVERIFY(w.busy());
    QCOMPARE(w.windowTitle(), kPrefix + "Loading image.");
    QVERIFY(waitUntilIdle(w));
    qInfo("the click returned after %lld ms; the timer fired %d times during the load, all done after %lld ms",
          clickMs, ticksWhileLoading, clock.elapsed());
    // A load on the GUI thread would have let the timer fire once at most, between two steps.
    QVERIFY2(ticksWhileLoading >= 3, qPrintable(QString::number(ticksWhileLoading)));
    QVERIFY(fake.errors.isEmpty());
    QCOMPARE(buttonStates(w), QStringLiteral("1111"));
    QCOMPARE(w.output().prgImage.length, 12098);
  }

  // Closing or destroying the window while it works: a close saves the settings, a conversion
  // ends within the stage that runs instead of running to its end, a closed window starts no
  // conversion after its load, and no thread of the window is left running.
  void closingWhileWorking_data() {
    QTest::addColumn<QString>("during");  // the caption at which the window goes
    QTest::addColumn<bool>("destroyed");  // rather than closed
    QTest::addColumn<int>("withinMs");    // how soon the close returns; 0: not measured
    QTest::newRow("close during a conversion") << "calculating error table 1" << false << 0;
    QTest::newRow("destroy during a conversion") << "calculating error table 1" << true << 0;
    // The plain pair search takes seconds; a stop ends it at its next row group.
    QTest::newRow("close during the pair search") << "calculating cell pairs" << false << 1000;
    QTest::newRow("close during a load") << "Loading image." << false << 0;
    QTest::newRow("destroy during a load") << "Loading image." << true << 0;
  }

  void closingWhileWorking() {
    QFETCH(QString, during);
    QFETCH(bool, destroyed);
    QFETCH(int, withinMs);
    // The plain kernels take seconds, and announce their error tables.
    const EnvironmentGuard plain("TAVRIX_KERNELS", "plain");
    const bool loading = during == "Loading image.";
    FakeDialogs fake;
    fake.openAnswer = loading ? photo(4000, 3000) : picture_;
    const long long threads = statusKb("Threads:");
    auto w = std::make_unique<MainWindow>(fake.dialogs());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    control<QComboBox>(*w, "ComboBoxDither")->setCurrentIndex(2);
    click(*w, "ButtonLoad");
    QVERIFY(QTest::qWaitFor([&] { return w->windowTitle() == kPrefix + during; }, 60000));
    QElapsedTimer clock;
    clock.start();
    if (destroyed) {
      w.reset();
    } else {
      QVERIFY(w->close());
    }
    const long long elapsed = clock.elapsed();
    qInfo("%s after %lld ms", destroyed ? "destroyed" : "closed", elapsed);
    if (withinMs > 0) QVERIFY2(elapsed < withinMs, qPrintable(QString::number(elapsed)));
    QCOMPARE(statusKb("Threads:"), threads);
    if (destroyed) {
      QTest::qWait(100);  // what the worker posted goes with the window
      QVERIFY(fake.errors.isEmpty());
      return;
    }
    QVERIFY(!w->isVisible());
    QCOMPARE(openSettingsStore()->value(QStringLiteral("Dither")).toInt(), 2);
    QVERIFY(waitUntilIdle(*w, 5000));
    QVERIFY(fake.errors.isEmpty());
    QCOMPARE(w->windowTitle(), kPrefix + "Ready");
    // No conversion reached its end; after the load none began.
    QVERIFY(!w->output().resultImage);
    QCOMPARE(buttonStates(*w).right(2), QStringLiteral("00"));
    if (loading) QVERIFY(!previewOf(*w)->picture());
  }

  // A kernel choice the environment gets wrong: one message as the conversion starts, and the
  // window as it was; the choice is read again at the next conversion.
  void unknownKernelsGiveOneMessage_data() {
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("TAVRIX_KERNELS") << QByteArray("TAVRIX_KERNELS") << QByteArray("turbo");
    QTest::newRow("TAVRIX_SIMD") << QByteArray("TAVRIX_SIMD") << QByteArray("sse9");
  }

  void unknownKernelsGiveOneMessage() {
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    FakeDialogs fake;
    fake.openAnswer = picture_;
    MainWindow w(fake.dialogs());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    control<QComboBox>(w, "ComboBoxOutputMode")->setCurrentIndex(0);
    {
      const EnvironmentGuard bad(variable.constData(), value);
      QVERIFY(clickAndWait(w, "ButtonLoad"));
      QCOMPARE(fake.errors.size(), 1);
      QVERIFY2(fake.errors.first().contains(QString::fromLatin1(variable + "='" + value + "'")),
               qPrintable(fake.errors.first()));
      QCOMPARE(w.windowTitle(), kPrefix + "Ready");
      QCOMPARE(buttonStates(w), QStringLiteral("1100"));  // loaded, not converted
      QVERIFY(w.loadedImage());
    }
    QVERIFY(clickAndWait(w, "ButtonConvert"));
    QCOMPARE(fake.errors.size(), 1);
    QCOMPARE(buttonStates(w), QStringLiteral("1111"));
    const Pixels converted = w.output().resultImage->pixels;
    {
      const EnvironmentGuard bad(variable.constData(), value);
      click(w, "ButtonConvert");
      QVERIFY(!w.busy());  // refused before anything ran
      QCOMPARE(fake.errors.size(), 2);
      QCOMPARE(w.windowTitle(), kPrefix + "Ready");
      QCOMPARE(buttonStates(w), QStringLiteral("1111"));
      QVERIFY(w.output().resultImage->pixels == converted);
    }
  }

  // What a conversion leaves behind, measured in a process of its own (this test binary run
  // again) so that "before" is a window that has never converted: after each of 24 loads and
  // conversions of a 320x200 and a 1920x1080 picture, in every mode, the process holds at
  // most 10 MB more than before the first, besides the picture as loaded, which the window
  // keeps for "Convert again" (8.1 MB for the large one).
  void residentMemoryAfterConversions() {
    if (qEnvironmentVariableIsSet("TAVRIX_MEASURE_MEMORY_HERE")) {
      measureResidentMemory(qEnvironmentVariable("TAVRIX_MEASURE_MEMORY_HERE"));
      return;
    }
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer keeps freed memory in quarantine");
#endif
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The large picture is written here: its making is no part of what is measured.
    environment.insert(QStringLiteral("TAVRIX_MEASURE_MEMORY_HERE"), photo(1920, 1080));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("residentMemoryAfterConversions")});
    QVERIFY(child.waitForFinished(240000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
    for (const QString& line : output.split('\n'))
      if (line.contains(QLatin1String("VmRSS"))) qInfo("%s", qPrintable(line.section(QLatin1String("() "), 1)));
  }

 private:
  void measureResidentMemory(const QString& large) {
    FakeDialogs fake;
    MainWindow w(fake.dialogs());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(100);
    const long long before = statusKb("VmRSS:");
    QVERIFY(before > 0);
    long long most = 0;
    int conversions = 0;
    // Every mode with the defaults, then with every selector away from its first item, then
    // with the random dither; a small and a large picture each time.
    for (int round = 0; round < 3; ++round)
      for (const QString& picture : {picture_, large})
        for (int mode = 0; mode < 4; ++mode) {
          const QList<int>& indices = round == 0 ? kDefaultIndices : kChosenIndices;
          for (size_t i = 0; i < kSelectorNames.size(); ++i)
            control<QComboBox>(w, kSelectorNames[i])->setCurrentIndex(indices[qsizetype(i)]);
          control<QComboBox>(w, "ComboBoxOutputMode")->setCurrentIndex(mode);
          if (round == 2) control<QComboBox>(w, "ComboBoxDither")->setCurrentIndex(3);
          fake.openAnswer = picture;
          QVERIFY(clickAndWait(w, "ButtonLoad"));
          QCOMPARE(buttonStates(w), QStringLiteral("1111"));
          ++conversions;
          const long long keptKb = (long long)(w.loadedImage()->pixels.size() * sizeof(uint32_t) / 1024);
          most = std::max(most, statusKb("VmRSS:") - before - keptKb);
        }
    QVERIFY(fake.errors.isEmpty());
    qInfo("VmRSS before the first conversion %lld kB, at most %lld kB more after each of %d conversions, "
          "besides the picture as loaded", before, most, conversions);
    QVERIFY2(most <= 10 * 1024, qPrintable(QStringLiteral("%1 kB more").arg(most)));
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
