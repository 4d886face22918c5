/*
 * Turns the Home page's stored settings into typed values and back: the order of its sections and
 * the trend window. Both are kept as string ids, and whatever is read passes through a parser that
 * copes with unknown ids, so callers get usable values. Without a UserSettings instance, reads
 * fall back to the defaults and writes do nothing.
 */
#include "screens/home_sections.h"

#include "l10n/app_localizations.h"
#include "persistence/picker_memory.h"
#include "persistence/user_settings.h"

const QList<HomeSection>& defaultHomeSections() {
  static const QList<HomeSection> order{HomeSection::Recents,        HomeSection::Featured,
                                        HomeSection::YourTrends,     HomeSection::YourAllTimeTop,
                                        HomeSection::Trending,       HomeSection::AllTimeTop};
  return order;
}

// These ids are what gets saved, so changing one makes orders already stored lose that section's
// place.
QString homeSectionId(HomeSection s) {
  switch (s) {
    case HomeSection::Recents:
      return QStringLiteral("recents");
    case HomeSection::Featured:
      return QStringLiteral("featured");
    case HomeSection::YourTrends:
      return QStringLiteral("your_trends");
    case HomeSection::YourAllTimeTop:
      return QStringLiteral("your_all_time_top");
    case HomeSection::Trending:
      return QStringLiteral("trending");
    case HomeSection::AllTimeTop:
      break;
  }
  return QStringLiteral("all_time_top");
}

QString homeSectionLabel(HomeSection s) {
  const AppLocalizations& t = l10n();
  switch (s) {
    case HomeSection::Recents:
      return t.recentlyPlayed();
    case HomeSection::Featured:
      return t.featuredTitle();
    case HomeSection::YourTrends:
      return t.homeYourTrends();
    case HomeSection::YourAllTimeTop:
      return t.homeYourAllTimeTop();
    case HomeSection::Trending:
      return t.homeTrending();
    case HomeSection::AllTimeTop:
      break;
  }
  return t.homeAllTimeTop();
}

// Unknown ids are dropped and a repeated id keeps its first place: "trending", "x", "trending",
// "recents" gives Trending, Recents. That list is then merged with the default order.
QList<HomeSection> normalizeHomeSections(const QStringList& ids) {
  QList<HomeSection> kept;
  for (const QString& id : ids)
    for (HomeSection s : defaultHomeSections())
      if (homeSectionId(s) == id) {
        if (!kept.contains(s)) kept << s;
        break;
      }
  // Covers both an empty setting and one in which no id is known.
  if (kept.isEmpty()) return defaultHomeSections();
  return mergePreferredOrder(kept, defaultHomeSections());
}

bool isDefaultHomeOrder(const QList<HomeSection>& order) { return order == defaultHomeSections(); }

QList<HomeSection> storedHomeSections() {
  const UserSettings* s = UserSettings::instance();
  return normalizeHomeSections(s ? s->homeSectionOrder() : QStringList());
}

void storeHomeSections(const QList<HomeSection>& order) {
  QStringList ids;
  for (HomeSection s : order) ids << homeSectionId(s);
  if (UserSettings* s = UserSettings::instance()) s->setHomeSectionOrder(ids);
}

void resetHomeSections() {
  if (UserSettings* s = UserSettings::instance()) s->resetHomeSectionOrder();
}

// Any id other than "7d" and "90d", the empty one included, means 30 days.
TrendPeriod trendPeriodFromId(const QString& id) {
  if (id == QLatin1String("7d")) return TrendPeriod::D7;
  if (id == QLatin1String("90d")) return TrendPeriod::D90;
  return TrendPeriod::D30;
}

QString trendPeriodId(TrendPeriod p) {
  switch (p) {
    case TrendPeriod::D7:
      return QStringLiteral("7d");
    case TrendPeriod::D90:
      return QStringLiteral("90d");
    case TrendPeriod::D30:
      break;
  }
  return QStringLiteral("30d");
}

int trendPeriodDays(TrendPeriod p) {
  switch (p) {
    case TrendPeriod::D7:
      return 7;
    case TrendPeriod::D90:
      return 90;
    case TrendPeriod::D30:
      break;
  }
  return 30;
}

QString trendPeriodLabel(TrendPeriod p) {
  const AppLocalizations& t = l10n();
  switch (p) {
    case TrendPeriod::D7:
      return t.homePeriod7d();
    case TrendPeriod::D90:
      return t.homePeriod90d();
    case TrendPeriod::D30:
      break;
  }
  return t.homePeriod30d();
}

QDateTime trendPeriodSince(TrendPeriod p, const QDateTime& now) {
  // Counts days of exactly 86400 seconds back from now, not calendar days: D7 is 604800 seconds
  // earlier. Across a clock change the local time of day can therefore differ.
  return now.addSecs(-qint64(trendPeriodDays(p)) * 86400);
}

TrendPeriod storedTrendPeriod() {
  const UserSettings* s = UserSettings::instance();
  // Without settings the empty id yields D30, the same window an unknown id gives.
  return trendPeriodFromId(s ? s->homeTrendPeriod() : QString());
}

void storeTrendPeriod(TrendPeriod p) {
  if (UserSettings* s = UserSettings::instance()) s->setHomeTrendPeriod(trendPeriodId(p));
}
