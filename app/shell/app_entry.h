#pragma once
// What the executable asks of the application library. It loads the library only once its
// window shows, so it reaches the library's start-up through one table behind one C symbol
// (see host/main.cpp); the functions are those of shell/app_startup.h.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

struct AppEntry {
  QCoro::Task<void> (*start)(std::function<void(QWidget* root)> showRoot);
  void (*stop)();
  void (*keepForExit)();
  QString (*unreadableNamesText)(const QStringList& names);
  QString (*playerNotAnsweringText)();
  void (*showLaunchNotice)(const QString& text);
};

inline constexpr const char* kAppEntrySymbol = "quaven_app_entry";
inline constexpr const char* kAppLibraryFile = "libquaven_app.so";

extern "C" const AppEntry* quaven_app_entry();
