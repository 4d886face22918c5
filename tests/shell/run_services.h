#pragma once
// What the application's root makes for a run and the screens reach through instance(), for
// a test program that builds screens without starting the application. Made after the
// QApplication, gone before it.

#include "platform/method_channel.h"
#include "player/mini_window.h"
#include "player/screen_wakelock.h"
#include "screens/home_refresh.h"
#include "settings/mt32_rom_manager.h"
#include "settings/settings_context.h"
#include "settings/soundfont_manager.h"
#include "visualizers/frame_clock.h"
#include "visualizers/preset_manager.h"
#include "visualizers/viz_texture_slot.h"

struct RunServices {
  MiniWindow miniWindow;
  SoundfontManager soundfonts;
  Mt32RomManager roms;
  PresetManager presets;
  FrameClock clock;
  VizTextureSlot slot;
  ScreenWakelock wakelock{&MethodChannelRegistry::instance()};
  HomeRefresh homeRefresh;
  SettingsInset inset;
};
