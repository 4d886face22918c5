// The video page without a web view: provider ids, the generated page with hostile ids and
// addresses, the navigation filter, failure reasons and the one report.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "player/video_embed.h"

namespace {

// Sets just the address and, if given, the record's id; a test that needs a provider, a start time
// or song identifiers assigns them afterwards.
SongVideo video(const QString& url, std::optional<QString> id = std::nullopt) {
  SongVideo v;
  v.url = url;
  v.videoId = std::move(id);
  return v;
}

TEST(VideoEmbed, ProviderIds) {
  struct Case {
    const char* url;
    const char* videoId;  // record's id, or null
    const char* youTube;  // expected, or null
    const char* vimeo;
  };
  // A watch id longer than eleven characters is cut to eleven ("dQw4w9WgXcQextra" loses "extra"),
  // while "short" is kept as it is. The record's id counts when the address gives none, but not
  // when it holds a space. Vimeo needs a numeric path segment, so /user/about yields nothing.
  const Case cases[] = {
      {"https://youtu.be/abc", nullptr, "abc", nullptr},  // short link: as it stands
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQextra", nullptr, "dQw4w9WgXcQ", nullptr},
      {"https://www.youtube.com/watch?v=short", nullptr, "short", nullptr},
      {"https://www.youtube.com/shorts/dQw4w9WgXcQ", nullptr, "dQw4w9WgXcQ", nullptr},
      {"https://www.youtube.com/embed/dQw4w9WgXcQ?x=1", nullptr, "dQw4w9WgXcQ", nullptr},
      {"https://example.org/x", "dQw4w9WgXcQ", "dQw4w9WgXcQ", nullptr},  // the record's id
      {"https://example.org/x", "bad id", nullptr, nullptr},
      {"https://vimeo.com/channels/staff/76979871", nullptr, nullptr, "76979871"},
      {"https://vimeo.com/user/about", nullptr, nullptr, nullptr},
      {"not a url", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const SongVideo v =
        video(QString::fromUtf8(c.url),
              c.videoId ? std::optional(QString::fromUtf8(c.videoId)) : std::nullopt);
    const auto yt = videoembed::youTubeId(v);
    const auto vm = videoembed::vimeoId(v);
    // A missing id becomes "-" on both sides, so one string comparison covers a wrong id, an
    // unexpected one and an absent one.
    EXPECT_EQ(yt.value_or(QStringLiteral("-")), c.youTube ? QString::fromUtf8(c.youTube) : "-")
        << c.url;
    EXPECT_EQ(vm.value_or(QStringLiteral("-")), c.vimeo ? QString::fromUtf8(c.vimeo) : "-")
        << c.url;
  }
}

TEST(VideoEmbed, PageFormsAndBase) {
  const videoembed::Hosts& hosts = videoembed::Hosts::standard();
  SongVideo yt = video(QStringLiteral("https://youtu.be/dQw4w9WgXcQ"));
  yt.startSeconds = 42;
  videoembed::Page p = videoembed::pageFor(yt);
  EXPECT_EQ(p.form, videoembed::PageForm::YouTube);
  EXPECT_EQ(p.baseUrl, hosts.webOrigin);
  // Pins the exact script text: the id as a quoted literal, the start time as a bare number.
  // HostileIdsAndAddressesStayInert finds the literal by these same two variable names, so a
  // change to the page's script must be followed there.
  EXPECT_TRUE(p.html.contains(QStringLiteral("var VID=\"dQw4w9WgXcQ\";var START=42;")));
  yt.startSeconds = 0;
  EXPECT_TRUE(videoembed::pageFor(yt).html.contains(QStringLiteral("var START=0;")));

  p = videoembed::pageFor(video(QStringLiteral("https://vimeo.com/76979871")));
  EXPECT_EQ(p.form, videoembed::PageForm::Vimeo);
  // The Vimeo page gets the player's own origin as its base, unlike the YouTube and frame pages,
  // which use the web origin.
  EXPECT_EQ(p.baseUrl, hosts.vimeoPlayerOrigin);
  EXPECT_TRUE(p.html.contains(QStringLiteral("src=\"https://player.vimeo.com/video/76979871\"")));

  // A Vimeo address without a numeric segment: the generic frame on the web root.
  p = videoembed::pageFor(video(QStringLiteral("https://vimeo.com/user/about")));
  EXPECT_EQ(p.form, videoembed::PageForm::Frame);
  EXPECT_EQ(p.baseUrl, hosts.webOrigin);
}

TEST(VideoEmbed, HostileIdsAndAddressesStayInert) {
  // A "v" value that does not begin with a valid id is taken whole: it must stay one string
  // literal.
  const QString hostileId = QStringLiteral("x\";alert(1);//</script><script>alert(2)</script>");
  // Percent-encoding carries the whole id through the query as one "v" value; the page must then
  // hold the decoded text, which the comparison with hostileId below confirms.
  const QString page =
      videoembed::pageFor(video(QStringLiteral("https://www.youtube.com/watch?v=") +
                                QString::fromUtf8(QUrl::toPercentEncoding(hostileId))))
          .html;
  // The literal reads back as the id itself, and the page keeps only its own script ends.
  const qsizetype from = page.indexOf(QStringLiteral("var VID=")) + 8;
  // A missing end marker gives -1, and the assertion after this stops the test before mid() is
  // called with a negative length.
  const qsizetype to = page.indexOf(QStringLiteral(";var START="), from);
  ASSERT_GT(to, from);
  // QJsonDocument takes an array or an object at its top level, not a bare string, hence the
  // brackets. Parsing also fails if the quote inside the id ended the literal early.
  const QJsonDocument literal =
      QJsonDocument::fromJson(QStringLiteral("[%1]").arg(page.mid(from, to - from)).toUtf8());
  ASSERT_TRUE(literal.isArray());
  EXPECT_EQ(literal.array().at(0).toString(), hostileId);
  const QString benign =
      videoembed::pageFor(video(QStringLiteral("https://youtu.be/dQw4w9WgXcQ"))).html;
  // An HTML parser ends a script at its closing tag even inside a JavaScript string. The id holds
  // two such tags, so written raw they would raise this count by two over the page with a plain
  // id.
  EXPECT_EQ(page.count(QStringLiteral("</script>")), benign.count(QStringLiteral("</script>")));

  // A frame address cannot leave its attribute: raw quotes and brackets are no address,
  // encoded ones stay encoded.
  EXPECT_EQ(videoembed::pageFor(video(QStringLiteral("https://example.org/v?a=\"><script>x"))).form,
            videoembed::PageForm::Blank);
  // The encoded part decodes to a quote, a closing bracket and a script tag, which would end the
  // attribute if the page decoded it.
  const QString frame =
      videoembed::pageFor(video(QStringLiteral("https://example.org/v?a=%22%3E%3Cscript%3E"))).html;
  const qsizetype src = frame.indexOf(QStringLiteral("<iframe src=\""));
  ASSERT_GE(src, 0);
  // 13 is the length of the text searched for above, up to and including the opening quote. The
  // value runs to the next quote, so a raw quote in the address would cut it short and fail the
  // comparison.
  const QString attribute =
      frame.mid(src + 13, frame.indexOf(QLatin1Char('"'), src + 13) - src - 13);
  EXPECT_EQ(attribute, QStringLiteral("https://example.org/v?a=%22%3E%3Cscript%3E"));
  EXPECT_EQ(frame.count(QStringLiteral("<script")), 1);  // the page's own bridge helper

  // Only web addresses become frames.
  for (const char* url : {"javascript:alert(1)", "data:text/html,<b>x</b>", "file:///etc/passwd",
                          "ftp://example.org/v.mp4", "//example.org/x", ""}) {
    // The list also has an address without a scheme and an empty one; both must end in the blank
    // form as the non-web schemes do.
    const videoembed::Page p = videoembed::pageFor(video(QString::fromUtf8(url)));
    EXPECT_EQ(p.form, videoembed::PageForm::Blank) << url;
    EXPECT_FALSE(p.html.contains(QStringLiteral("<iframe"))) << url;
  }
}

TEST(VideoEmbed, NavigationFilter) {
  using videoembed::Navigation;
  struct Case {
    const char* url;
    bool mainFrame;
    Navigation expected;
  };
  // In the main frame the page's two own origins may load, other http and https addresses go to
  // the outside browser, and the remaining schemes are blocked, as is an empty address. The
  // upper-case row matches because QUrl lowers the case of scheme and host.
  const Case cases[] = {
      {"https://www.youtube.com/embed/x", false, Navigation::Allow},
      {"javascript:alert(1)", false, Navigation::Allow},  // sub-frames: the player's own
      {"https://www.quaven.invalid/about", true, Navigation::Allow},
      {"https://player.vimeo.com/video/1", true, Navigation::Allow},
      {"HTTPS://PLAYER.VIMEO.COM/video/1", true, Navigation::Allow},
      {"https://www.youtube.com/watch?v=x", true, Navigation::OpenExternally},
      {"http://example.org/", true, Navigation::OpenExternally},
      {"javascript:alert(1)", true, Navigation::Block},
      {"file:///etc/passwd", true, Navigation::Block},
      {"data:text/html,hi", true, Navigation::Block},
      {"mailto:a@example.org", true, Navigation::Block},
      {"intent://x", true, Navigation::Block},
      {"", true, Navigation::Block},
  };
  for (const Case& c : cases)
    EXPECT_EQ(videoembed::navigationFor(QUrl(QString::fromUtf8(c.url)), c.mainFrame), c.expected)
        << c.url << " main=" << c.mainFrame;
}

TEST(VideoEmbed, ReasonsAndVerdicts) {
  struct Case {
    const char* detail;
    const char* reason;
    // Independent of the reason: "yt:101" and "js:Uncaught TypeError" both map to "other", yet the
    // first is a verdict and the second is not. StateFollowsTheBridge shows the effect, where
    // script and kick errors leave error() unset.
    bool verdict;
  };
  // The part before the colon says where the message came from. Spaces around a code are ignored
  // ("yt: 100 "), and so is the case of an error name (PRIVACYERROR). With js, kick, init and
  // unmute in front there is no verdict.
  const Case cases[] = {
      {"yt:2", "wrong_video", true},
      {"yt: 100 ", "video_unavailable", true},
      {"yt:dead", "video_unavailable", true},
      {"yt:101", "other", true},
      {"yt:150", "other", true},
      {"player:PRIVACYERROR x", "video_private", true},
      {"ready:PasswordError y", "video_private", true},
      {"ready:NotFoundError z", "video_unavailable", true},
      {"js:Uncaught TypeError @x:1", "other", false},
      {"kick:Error nudge", "other", false},
      {"init:ReferenceError Vimeo", "other", false},
      {"unmute:NotAllowedError", "other", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(videoembed::reasonFor(QString::fromUtf8(c.detail)), QLatin1String(c.reason))
        << c.detail;
    EXPECT_EQ(videoembed::isProviderVerdict(QString::fromUtf8(c.detail)), c.verdict) << c.detail;
  }
}

TEST(VideoEmbed, StateFollowsTheBridge) {
  VideoEmbedState s(video(QStringLiteral("https://youtu.be/dQw4w9WgXcQ")), std::nullopt,
                    std::nullopt);
  s.handleMessage(QStringLiteral("state:playing"));
  EXPECT_TRUE(s.playing());
  // Position first, then duration, both in seconds.
  s.handleMessage(QStringLiteral("t:12.5:200"));
  EXPECT_DOUBLE_EQ(s.position(), 12.5);
  EXPECT_DOUBLE_EQ(s.duration(), 200);
  s.handleMessage(QStringLiteral("t:x:0"));  // position kept, duration kept
  // One field too many, so the message is dropped whole; otherwise the position would now be 1 and
  // the duration 2.
  s.handleMessage(QStringLiteral("t:1:2:3"));
  EXPECT_DOUBLE_EQ(s.position(), 12.5);
  EXPECT_DOUBLE_EQ(s.duration(), 200);
  s.handleMessage(QStringLiteral("state:ended"));
  EXPECT_FALSE(s.playing());
  EXPECT_TRUE(s.ended());
  // Playing again after the end has to clear the ended flag, as on a replay.
  s.handleMessage(QStringLiteral("state:playing"));
  EXPECT_FALSE(s.ended());
  s.handleMessage(QStringLiteral("state:muted"));
  EXPECT_TRUE(s.muted());
  s.handleMessage(QStringLiteral("state:kick-ok:3.01"));
  s.handleMessage(QStringLiteral("err:kick:Error x"));
  s.handleMessage(QStringLiteral("err:js:boom @a:1"));
  EXPECT_FALSE(s.error());  // neither a nudge nor a script error is the video's fault
  s.dispose();
  // A provider verdict, which would set the error on a live state; after dispose() it must change
  // nothing.
  s.handleMessage(QStringLiteral("err:yt:100"));
  EXPECT_FALSE(s.error());
}

TEST(VideoEmbed, OneReportWithTheKnownIdentifiers) {
  // The record's identifiers travel in the SongVideo and the panel's through the constructor;
  // production and song are what the report should carry.
  struct Case {
    std::optional<qint64> recordProduction;
    std::optional<QString> recordSong, panelProduction, panelSong;
    bool reported;
    std::optional<QString> production, song;
  };
  const QString song = QStringLiteral("song-1");
  // The record wins over the panel: 42 over "7", "rec" over "song-1". A report names one
  // identifier, so where a production is known the song stays unset. An empty song id counts as
  // none, and with no identifier at all there is no report.
  const Case cases[] = {
      {42, song, QStringLiteral("7"), song, true, QStringLiteral("42"), std::nullopt},
      {std::nullopt, std::nullopt, QStringLiteral("7"), song, true, QStringLiteral("7"),
       std::nullopt},
      {std::nullopt, QStringLiteral("rec"), std::nullopt, song, true, std::nullopt,
       QStringLiteral("rec")},
      {std::nullopt, std::nullopt, std::nullopt, song, true, std::nullopt, song},
      {std::nullopt, std::nullopt, std::nullopt, QString(), false, {}, {}},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, {}, {}},
  };
  for (const Case& c : cases) {
    SongVideo v = video(QStringLiteral("https://youtu.be/dQw4w9WgXcQ"));
    v.provider = QStringLiteral("youtube");
    v.productionId = c.recordProduction;
    v.songId = c.recordSong;
    // Declared before the state, whose callback holds a reference to it, so that it outlives the
    // state.
    QList<VideoReport> reports;
    VideoEmbedState s(v, c.panelProduction, c.panelSong,
                      [&](const VideoReport& r) { reports << r; });
    // Both messages are verdicts with different reasons, "other" and then "video_unavailable". The
    // second must neither replace the error nor add a report.
    s.handleMessage(QStringLiteral("err:yt:150"));
    s.handleMessage(QStringLiteral("err:yt:100"));
    EXPECT_EQ(s.error(), QStringLiteral("other"));  // the first reason wins
    // The error is set in the rows without an identifier too; just the report is withheld there.
    ASSERT_EQ(reports.size(), c.reported ? 1 : 0);
    if (!c.reported) continue;
    EXPECT_EQ(reports[0].productionId, c.production);
    EXPECT_EQ(reports[0].songId, c.song);
    // The record has no video id here, so the reported one was taken from the address.
    EXPECT_EQ(reports[0].videoId, QStringLiteral("dQw4w9WgXcQ"));
    EXPECT_EQ(reports[0].provider, QStringLiteral("youtube"));
  }

  QList<VideoReport> reports;
  VideoEmbedState s(video(QStringLiteral("https://vimeo.com/5")), QStringLiteral("7"), std::nullopt,
                    [&](const VideoReport& r) { reports << r; });
  // The 400 filler characters push the detail past its limit. The report keeps 300 characters, and
  // the reason is still found because the error's name stands at the front.
  s.handleMessage(QStringLiteral("err:player:PrivacyError ") + QString(400, QLatin1Char('x')));
  ASSERT_EQ(reports.size(), 1);
  EXPECT_EQ(reports[0].reason, QStringLiteral("video_private"));
  EXPECT_EQ(reports[0].detail.size(), 300);
  EXPECT_EQ(reports[0].videoId, QStringLiteral("5"));
}

}  // namespace
