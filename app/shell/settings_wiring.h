#pragma once
// The Settings and About tabs' roots in the shell: the shell's reactions the data pages call
// (history reload, the database reset, letting go of the downloads before they are deleted)
// and the services the root hands to the pages. GUI thread.

class AppShell;
class QWidget;
struct AppContext;

// ctx: the root's router, file panels, local-file host and synchroniser (each outlives the
// shell).
QWidget* makeSettingsTab(AppShell* shell, const AppContext& ctx);
QWidget* makeAboutTab(AppShell* shell, const AppContext& ctx);
