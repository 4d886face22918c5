/*
 * Hands a new, unparented stats screen the address of the context.
 */
#include "shell/pages_wiring.h"

#include "screens/stats_screen.h"
#include "ui/app_context.h"

QWidget* makeStatsTab(const AppContext& ctx) { return new StatsScreen(&ctx); }
