#pragma once
// The ids of the products this program treats specially (dependencies, install steps,
// launchers). Catalogues name them with exactly this text.
#include <string_view>

namespace mv::productid {

inline constexpr std::string_view kIdeaKit = "idea_kit";
inline constexpr std::string_view kIosConsole = "ios_console";
inline constexpr std::string_view kIosOfflineConsole = "ios_offline_console";
inline constexpr std::string_view kAndroidConsole = "android_console";
inline constexpr std::string_view kHarmonyConsole = "harmony_console";
inline constexpr std::string_view kIosDiskImage = "ios_disk_image";
inline constexpr std::string_view kOfflineSignedIpa = "offline-signed-ipa";
inline constexpr std::string_view kIosIdePlugin = "ios_ide_plugin";
inline constexpr std::string_view kAndroidIdePlugin = "android_ide_plugin";
inline constexpr std::string_view kHarmonyIdePlugin = "harmony_ide_plugin";
inline constexpr std::string_view kAiStation = "ai_station";
inline constexpr std::string_view kPhoneLab = "phone_lab";  // the legacy id of kAiStation
inline constexpr std::string_view kFirmwareFlasher = "firmware_flasher";

}  // namespace mv::productid
