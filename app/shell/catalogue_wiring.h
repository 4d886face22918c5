#pragma once
// The Search tab's root (reset when the tab is chosen again), playing through the root's
// context. GUI thread.

class AppShell;
class QWidget;
struct AppContext;

QWidget* makeSearchTab(AppShell* shell, const AppContext& ctx);
