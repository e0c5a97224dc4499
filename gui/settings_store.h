#pragma once
// Where the window keeps its twelve values between runs, the folder of the last save and the
// command that runs a program in an emulator.
#include <QSettings>

#include <array>
#include <memory>
#include <vector>

namespace tavrix {

// The stored values, in the order in which they are read and written.
inline constexpr std::array<const char*, 12> kSettingNames = {
    "Top", "Left", "Width", "Height", "Crop", "Sharpen", "Oversaturate",
    "HDR", "ColorRange", "Colormap", "Dither", "OutputMode"};

// Kept beside the twelve under names of their own, which readStoredValues never reads: a file
// with or without them gives the same twelve values. The window writes the folder of the last
// save; the emulator command ("xplus4 -autostart %f") is the user's to write.
inline constexpr const char* kLastSaveFolderName = "LastSaveFolder";
inline constexpr const char* kEmulatorCommandName = "EmulatorCommand";

// Windows: the registry key HKEY_CURRENT_USER\tavrix. Elsewhere: the native file of the
// user's configuration folder, tavrix/tavrix.conf (QSettings::setPath moves it for tests).
std::unique_ptr<QSettings> openSettingsStore();

// The stored values in the order of kSettingNames, up to the first one that is missing or
// not an integer: that one and the rest keep their defaults.
std::vector<int> readStoredValues(QSettings& store);

// A text value, or an empty string where it is missing or no text. (In a settings file, text
// with commas reads as a list, joined here again.)
QString readText(QSettings& store, const char* name);

}  // namespace tavrix
