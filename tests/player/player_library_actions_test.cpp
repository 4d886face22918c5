// The rules of the player's track options: artist names of a credit and which of them the
// catalogue knows, engines with a settings page, downloaded files.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include "catalogue/search_result.h"
#include "player/player_library_actions.h"

namespace {

TEST(PlayerOptions, CreditsSplitIntoNames) {
  struct Case {
    const char* credit;
    QStringList names;
  };
  const Case cases[] = {
      {"A & B, C", {"A", "B", "C"}},
      {" Jeroen Tel ;Maniacs of Noise ", {"Jeroen Tel", "Maniacs of Noise"}},
      {"A, A & B", {"A", "B"}},
      {" , & ", {}},
      {"", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(splitArtistCredit(QString::fromUtf8(c.credit)), c.names) << c.credit;
}

TEST(PlayerOptions, OnlyNamesTheCatalogueKnowsBecomeLinks) {
  // "b" is known under another case; C's lookup fails; the lookup of D finds only others.
  const playeroptions::ArtistLookup lookup = [](QString name) -> QCoro::Task<QStringList> {
    if (name == QLatin1String("C")) throw std::runtime_error("offline");
    if (name == QLatin1String("A")) co_return QStringList{QStringLiteral("a")};
    if (name == QLatin1String("B"))
      co_return QStringList{QStringLiteral("Bee"), QStringLiteral("b")};
    co_return QStringList{QStringLiteral("Dee")};
  };
  const QSet<QString> known = QCoro::waitFor(playeroptions::knownCatalogueArtists(
      splitArtistCredit(QStringLiteral("A & B, C, D")), lookup));
  EXPECT_EQ(known, (QSet<QString>{QStringLiteral("A"), QStringLiteral("B")}));
}

TEST(PlayerOptions, EnginePagesAndDownloads) {
  EXPECT_EQ(playeroptions::engineSettingsTitle(QStringLiteral("mt32")),
            QStringLiteral("Munt (mt32emu)"));
  EXPECT_EQ(playeroptions::engineSettingsTitle(QStringLiteral("fluidlite")),
            QStringLiteral("FluidLite"));
  EXPECT_FALSE(playeroptions::engineSettingsTitle(QStringLiteral("asap")));
  EXPECT_FALSE(playeroptions::engineSettingsTitle(QString()));

  const QString online = QStringLiteral("/data/online/Album/song.mod");
  EXPECT_TRUE(playeroptions::offersRedownload(online, QStringLiteral("id-1")));
  EXPECT_FALSE(playeroptions::offersRedownload(online, QString()));  // no catalogue id
  EXPECT_FALSE(
      playeroptions::offersRedownload(QStringLiteral("/home/me/song.mod"), QStringLiteral("id-1")));
  EXPECT_TRUE(playeroptions::isDownloadedFile(online));
}

}  // namespace
