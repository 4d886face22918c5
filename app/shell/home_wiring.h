#pragma once
// The Home tab's root in the shell, playing through the root's context, its last rows above
// the bottom chrome. GUI thread.

class AppShell;
class QWidget;
struct AppContext;

QWidget* makeHomeTab(AppShell* shell, const AppContext& ctx);
