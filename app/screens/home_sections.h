#pragma once
// The Home page's sections in the user's order, and the trend window of its trend rails.
//
// HomeSection: the six sections, in their default order, with the ids the settings keep.
// normalizeHomeSections turns a stored id list into all six exactly once: unknown and
// repeated ids dropped, a missing section placed right after its predecessor in the default
// order (so a section added later appears where it belongs, not at the end).
// TrendPeriod: the 7, 30 and 90 day windows; their start is an instant, never a number, so
// that it cannot be compared with the wrong unit (plays are stored in seconds).
// Plain values; the settings accessors run on the GUI thread.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

enum class HomeSection { Recents, Featured, YourTrends, YourAllTimeTop, Trending, AllTimeTop };

const QList<HomeSection>& defaultHomeSections();
QString homeSectionId(HomeSection s);
QString homeSectionLabel(HomeSection s);  // in the current language
QList<HomeSection> normalizeHomeSections(const QStringList& ids);
bool isDefaultHomeOrder(const QList<HomeSection>& order);

// The order kept in the settings (the default without a store), and its writers: set
// stores every id in order; reset removes the key. Both notify the settings' listeners.
QList<HomeSection> storedHomeSections();
void storeHomeSections(const QList<HomeSection>& order);
void resetHomeSections();

enum class TrendPeriod { D7, D30, D90 };

TrendPeriod trendPeriodFromId(const QString& id);  // D30 for anything else
QString trendPeriodId(TrendPeriod p);
int trendPeriodDays(TrendPeriod p);
QString trendPeriodLabel(TrendPeriod p);
// The window's start: now minus its days.
QDateTime trendPeriodSince(TrendPeriod p, const QDateTime& now = QDateTime::currentDateTimeUtc());

TrendPeriod storedTrendPeriod();
void storeTrendPeriod(TrendPeriod p);
