#pragma once
// The Stats tab's root in the shell, its lists playing through the root's context. GUI
// thread.

class QWidget;
struct AppContext;

QWidget* makeStatsTab(const AppContext& ctx);
