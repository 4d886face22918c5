/*
 * Pushes the state of the player and queue controllers, together with the screen's own flags, into
 * widgets that already exist. The update methods read everything afresh on each call and keep few
 * values of their own, mainly the keys that tell whether a part must be rebuilt. Two lookups, one
 * for artist names and one for a local album, run as coroutines; their answers are stored and
 * shown by calling an update method again, once the screen and the question are known to be
 * current. The last methods lay out the visual area and turn the queue animation's value into
 * blur, opacity and visibility.
 */
#include "player/player_screen_parts.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QVariantAnimation>

#include "catalogue/quaven_db.h"
#include "l10n/app_localizations.h"
#include "persistence/user_settings.h"
#include "catalogue/search_result.h"
#include "playback/player_controller.h"
#include "playback/queue_controller.h"
#include "playback/track_enrichment.h"
#include "player/current_track_art.h"
#include "player/player_screen_services.h"
#include "player/player_seek_bar.h"
#include "player/queue_panel.h"
#include "ui/artist_names.h"
#include "ui/router.h"
#include "ui/easing.h"

namespace {

// The accessible name changes together with the tooltip, so a screen reader hears the same words.
// An unchanged tip leaves both alone, which matters as the update methods call this on each run.
void setTip(QWidget* w, const QString& tip) {
  if (w->toolTip() == tip) return;
  w->setToolTip(tip);
  w->setAccessibleName(tip);
}

}  // namespace

// Empty strings from the controller become nullopt, so that a missing id cannot pass for a real
// one; the name alone is copied as it is, even when empty.
AlbumRef playingAlbumPage(const PlayerController& c) {
  const auto given = [](const QString& v) { return v.isEmpty() ? std::nullopt : std::optional(v); };
  AlbumRef a;
  a.name = c.album();
  a.albumId = given(c.albumId());
  a.platform = given(c.platformName());
  a.collection = given(c.collectionSlug());
  a.artworkUrl = given(c.artworkUrl());
  return a;
}

ArtworkRef PlayerScreen::Impl::artworkRef() const {
  return currentTrackArtwork(*q->controller_, true);
}

bool PlayerScreen::Impl::visualInteractive() const {
  // A closing queue still counts, because its sheet lies over the area until flightRested clears
  // queueClosing.
  if (q->queueOpen_ || queueClosing || q->showVideo_ || q->videoFullScreen_) return true;
  if (q->showVisualizer_ && viz) {
    UserSettings* us = UserSettings::instance();
    const QString effect = us ? us->vizEffect() : QString();
    return effect == QLatin1String("notes") || effect == QLatin1String("patterns");
  }
  return false;
}

bool PlayerScreen::Impl::visualTakesHorizontalDrags() const {
  // The pattern view scrolls its channels and the piano pans its keys with a sideways drag.
  if (!q->showVisualizer_ || !viz) return false;
  // This pair differs from the one in visualInteractive: "patterns" is in both, "notes" only there
  // and "piano" only here. Without a settings object neither name matches and the answer is no.
  UserSettings* us = UserSettings::instance();
  const QString effect = us ? us->vizEffect() : QString();
  return effect == QLatin1String("patterns") || effect == QLatin1String("piano");
}

void PlayerScreen::Impl::tapTransport(transport::Action action) {
  PlayerController* c = q->controller_;
  transport::act(action, q->queue_, c, QStringLiteral("bouton lecteur"),
                 transport::playerDetail(*c));
}

void PlayerScreen::Impl::updateTrackInfo() {
  PlayerController* c = q->controller_;
  const bool loaded = c->hasFile();
  const QString t = c->displayTitle();
  if (title->text() != t) title->setLabel(t);

  // Album line: the album, else the container's name, else "View subsongs".
  const QString albumText = c->album();
  Router* router = q->router_;
  // A name alone is no proof that an album page exists: it takes an album id, or a yes from
  // checkLocalAlbum kept in localAlbumFound.
  const bool albumLink = !albumText.isEmpty() && (!c->albumId().isEmpty() || localAlbumFound) &&
                         router && q->services_ && router->can(Route::Album);
  // The text and the target are chosen apart. A track with album "X" that cannot be linked, but
  // with a container, shows "X" and leads to the subsongs.
  const bool subsongLink = !albumLink && container && router && router->can(Route::Subsongs);
  // The container has three cases: nullopt means there is none, an empty string means there is one
  // without a name, which gives the generic subsongs text, and anything else is shown as its name.
  if (!albumText.isEmpty() || container) {
    const QString text = !albumText.isEmpty()    ? albumText
                         : !container->isEmpty() ? *container
                                                 : l10n().playerViewSubsongs();
    QPointer<PlayerScreen> self(q);
    // setLine stores the new action even when the text and link are unchanged, so the albumLink
    // captured here stays current. The album itself is read at the click, from the track playing
    // then.
    album->setLine(text, albumLink || subsongLink, [self, albumLink] {
      if (!self || !self->router_) return;
      PlayerController* ctl = self->controller_;
      Router* router = self->router_;
      // Router, controller and container result are fetched before dismiss(), since the screen may
      // not be usable afterwards; nothing below it goes through self.
      const std::optional<SearchResult> whole = self->queue_->currentContainerResult();
      self->dismiss();
      if (albumLink)
        router->openAlbum(nullptr, playingAlbumPage(*ctl));
      else if (whole)
        router->openSubsongs(*whole);
    });
    album->show();
  } else {
    album->hide();
  }

  updateArtists();

  // Subtitle: queue position · collection (or "local") · platform.
  QStringList parts;
  if (auto label = q->queue_->positionLabel()) parts << *label;
  QString collection =
      c->collectionSlug().isEmpty() ? QString() : QuavenDb::collectionLabel(c->collectionSlug());
  // The local label needs a loaded file with neither a collection label nor an online id, so an
  // empty player does not claim a source.
  if (collection.isEmpty() && loaded && c->onlineId().isEmpty())
    collection = l10n().playerSourceLocal();
  if (!collection.isEmpty()) parts << collection;
  if (!c->platformName().isEmpty()) parts << c->platformName();
  const QString sub = parts.join(QStringLiteral(" · "));
  subtitle->setVisible(!sub.isEmpty());
  subtitle->setFullText(sub);
  // Comparing first avoids a palette change, and the repaint it brings, on updates where the theme
  // colour is the same.
  if (subtitle->palette().color(QPalette::WindowText) != q->palette().color(QPalette::Highlight)) {
    QPalette sp = subtitle->palette();
    sp.setColor(QPalette::WindowText, q->palette().color(QPalette::Highlight));
    subtitle->setPalette(sp);
  }

  // Track buttons.
  const std::optional<CompoPodium>& podium = c->enrichment().compoPodium();
  const bool placed = loaded && podium && q->services_;
  podiumBtn->setVisible(placed);
  if (placed) {
    podiumBtn->setColor(podium->rank == 1   ? QColor(0xD4, 0xAF, 0x37)
                        : podium->rank == 2 ? QColor(0xAE, 0xB4, 0xBB)
                                            : QColor(0xB0, 0x70, 0x3C));
    setTip(podiumBtn, q->services_->podiumLabel(*podium));
  }
  const bool hasVideo = q->services_ && q->services_->hasVideo(q);
  videoBtn->setVisible(hasVideo);
  videoBtn->setColor(q->showVideo_ ? std::optional(q->palette().color(QPalette::Highlight))
                                   : std::nullopt);
  setTip(videoBtn, l10n().videoWatchDemo());
  optionsBtn->setVisible(q->services_);
  optionsBtn->setEnabled(loaded);
  setTip(optionsBtn, l10n().playerMoreOptions());
  const bool fav = loaded && c->isFavourite();
  favBtn->setCodePoint(fav ? 0xE5F9 : 0xE5FA);
  favBtn->setColor(fav ? std::optional(QColor(0xFF, 0xB3, 0x00)) : std::nullopt);
  favBtn->setVisible(q->services_);
  favBtn->setEnabled(loaded);
  setTip(favBtn,
         fav ? l10n().trackOptionsRemoveFromFavorites() : l10n().trackOptionsAddToFavorites());
  const QString ref = c->libraryRefId().value_or(QString());
  // The toggle is bound to one reference, so it is replaced when that changes and dropped when the
  // file goes. For the same reference the existing widget stays, with its focus.
  if (ref != libraryRef || (!loaded && libraryToggle)) {
    libraryRef = ref;
    // deleteLater keeps the old widget alive until the event loop runs again, in case one of its
    // own handlers is on the stack; clearing the pointer makes the code here forget it at once.
    if (libraryToggle) libraryToggle->deleteLater();
    libraryToggle = nullptr;
    if (loaded && !ref.isEmpty() && q->services_)
      if (QWidget* w = q->services_->makeLibraryToggle(trackInfo, ref)) {
        libraryToggle = w;
        libraryRow->addWidget(w);
        QWidget::setTabOrder(favBtn, w);  // beside the favourite, not after everything
      }
  }
}

void PlayerScreen::Impl::updateTransport() {
  PlayerController* c = q->controller_;
  const bool loaded = c->hasFile();
  seek->setState(c->position(), c->elapsed(), c->duration(),
                 c->effectiveForceLoopMode() == ForcedLoopMode::Infinite, c->backendName());
  shuffle->setShuffle(q->queue_->shuffle());
  loop->setLoopMode(int(c->loopMode()));
  // A loaded file is enough to enable this button, even on the queue's first entry.
  prev->setEnabled(q->queue_->hasPrevious() || loaded);
  play->setEnabled(loaded);
  play->setCodePoint(c->isPlaying() ? 0xE47C : 0xE4CB);
  transport::name(prev, play, next, c->isPlaying());
  next->setEnabled(q->queue_->hasNext());
  artwork->setPlaying(c->isPlaying());
  queuePanel->setModes(q->queue_->shuffle(), int(c->loopMode()));
}

void PlayerScreen::Impl::updateActions() {
  const bool loaded = q->controller_->hasFile();
  // Icon and tip name what a press leads to, not what is showing: with the visualizer on, the tip
  // says artwork.
  vizBtn->setCodePoint(q->showVisualizer_ ? 0xF120 : 0xE236);
  setTip(vizBtn, q->showVisualizer_ ? l10n().playerArtwork() : l10n().playerVisualizer());
  vizBtn->setVisible(q->services_);
  voicesBtn->setVisible(q->services_);
  setTip(voicesBtn, l10n().playerVoices());
  setTip(routeBtn, l10n().settingsAudioOutput());
  infoBtn->setVisible(q->services_);
  infoBtn->setEnabled(loaded && q->services_ && q->services_->trackInfoAvailable(q));
  setTip(infoBtn, l10n().playerTrackInfo());
  queueBtn->setCodePoint(q->queueOpen_ ? 0xF2DE : 0xE4FC);
  queueBtn->setColor(q->queueOpen_ && loaded
                         ? std::optional(q->palette().color(QPalette::Highlight))
                         : std::nullopt);
  queueBtn->setEnabled(loaded);
  setTip(queueBtn, q->queueOpen_ ? l10n().playerHideQueue() : l10n().playerShowQueue());
}

// Changes made while the queue is shut are not passed on, so opening it needs a call here after
// queueOpen_ is set. During the closing animation the entries are still kept up to date.
void PlayerScreen::Impl::updateQueue() {
  if (!q->queueOpen_ && !queueClosing) return;
  queuePanel->setEntries(q->queue_->entries(), q->queue_->index());
}

// No name or one name uses the fixed artist line; several use an ArtistNames row built on demand,
// and the two are never shown together. The names come from the controller, or from splitting the
// credit when it gives none.
void PlayerScreen::Impl::updateArtists() {
  PlayerController* c = q->controller_;
  const QString credit = c->artist();
  const bool catalogue = !c->onlineId().isEmpty();
  const QStringList given = c->artistNames();
  const QStringList names = given.isEmpty() ? splitArtistCredit(credit) : given;
  const QStringList ids = c->artistIds();
  // Must come before the links are worked out: for a new credit it empties knownArtists, so names
  // known from the last track do not become links on this one.
  if (!catalogue && !credit.isEmpty()) checkCatalogueArtists(credit);
  // Links for a catalogue track, for a local one only to names the catalogue knows, never
  // to a name read from the file's own tags.
  const bool fromTag = c->enrichment().artistFromFileTag();
  const auto linked = [&](const QString& name) {
    return q->router_ && q->router_->can(Route::Artist) && !fromTag &&
           (catalogue || knownArtists.contains(name));
  };
  QPointer<PlayerScreen> self(q);
  const auto open = [self](const QString& name, const QString& id) {
    if (!self || !self->router_) return;
    Router* router = self->router_;
    self->dismiss();
    router->openArtist(nullptr, name, id);
  };
  // Clearing artistsKey along with the row makes the next credit with several names build a new
  // one.
  if (credit.isEmpty() || names.size() <= 1) {
    if (artists) artists->deleteLater();
    artists = nullptr;
    artistsKey.clear();
    if (credit.isEmpty()) {
      artist->hide();
      return;
    }
    // The line shows the whole credit, while the link opens the single given name if there is one.
    const QString name = given.isEmpty() ? credit : given.first();
    const QString id = artistIdAt(ids, 0).value_or(QString());
    artist->setLine(credit, linked(names.value(0, credit)), [open, name, id] { open(name, id); });
    artist->show();
    return;
  }
  artist->hide();
  QList<bool> links;
  for (const QString& n : names) links << linked(n);
  // The key holds the names and one digit per name for its link: A linked and B not gives A, the
  // separator, B, then "10". When a lookup turns B into a link the digits become "11" and the row
  // is rebuilt; otherwise it is kept.
  QString key = names.join(QChar(0x1F));
  for (bool l : links) key += l ? QLatin1Char('1') : QLatin1Char('0');
  if (artists && key == artistsKey) return;
  if (artists) artists->deleteLater();
  artistsKey = key;
  artists = new ArtistNames(
      names, links,
      [open, names, ids](int i) { open(names.value(i), artistIdAt(ids, i).value_or(QString())); },
      artist->font(), trackInfo);
  artists->setObjectName(QStringLiteral("ps-artists"));
  QPalette pal = artists->palette();
  // The same adjustment LinkLine::recolour makes for a single name, so both forms of the credit
  // match.
  pal.setColor(QPalette::Highlight, readableOnBackdrop(q->palette().color(QPalette::Highlight)));
  artists->setPalette(pal);
  // The old row may still be in the layout until its deferred deletion, so the place is counted
  // from the artist line, which stays there even when hidden.
  texts->insertWidget(texts->indexOf(artist) + 1, artists);
  artists->show();
}

// Asks once per credit in a row. The credit is noted before the lookup, so a failure or a screen
// without services is not retried on every update, only after another credit has come between.
void PlayerScreen::Impl::checkCatalogueArtists(const QString& credit) {
  if (credit == artistCheckCredit) return;
  artistCheckCredit = credit;
  knownArtists.clear();
  if (!q->services_) return;
  // The lambda captures nothing because it is a coroutine: its parameters are copied into the
  // coroutine's frame, whereas captures would die with the lambda when this method returns at the
  // first suspension.
  auto run = [](QPointer<PlayerScreen> self, QString credit,
                QCoro::Task<QSet<QString>> answer) -> QCoro::Task<void> {
    QSet<QString> known;
    try {
      known = co_await std::move(answer);
    } catch (...) {
      co_return;  // the names stay plain text
    }
    if (!self || self->d_->artistCheckCredit != credit) co_return;
    self->d_->knownArtists = known;
    // This does not start a second lookup for the same credit, as artistCheckCredit already holds
    // it.
    self->d_->updateArtists();
  };
  run(QPointer<PlayerScreen>(q), credit, q->services_->catalogueArtists(splitArtistCredit(credit)));
}

// The answer is accepted only while trackKey_ equals key, so callers must pass the screen's own
// track key. The flag is reset first, which keeps the previous track's yes from making a link
// while the new answer is pending.
void PlayerScreen::Impl::checkLocalAlbum(QString key, QString albumName) {
  albumCheckKey = key;
  localAlbumFound = false;
  QPointer<PlayerScreen> self(q);
  auto run = [](QPointer<PlayerScreen> self, QString key,
                QCoro::Task<bool> answer) -> QCoro::Task<void> {
    bool found = false;
    try {
      found = co_await std::move(answer);
    } catch (...) {
      co_return;
    }
    // A late answer for another track (or a gone screen) is dropped.
    if (!self || self->d_->albumCheckKey != key || self->trackKey_ != key) co_return;
    self->d_->localAlbumFound = found;
    self->d_->updateTrackInfo();
  };
  if (q->services_) run(self, std::move(key), q->services_->hasLocalAlbum(std::move(albumName)));
}

void PlayerScreen::Impl::layoutVisual() {
  const QRect r = visual->rect();
  artwork->setGeometry(r);
  if (viz) viz->setGeometry(r);
  if (video) video->setGeometry(r);
  queueLayer->setGeometry(r);
  flight->setGeometry(r);
  // The banner is inset by 8 on each side and from the bottom: in an area 400 wide it gets 384,
  // starting at x 8.
  if (vizBanner) vizBanner->place(r.adjusted(8, 0, -8, 0), 8);
}

void PlayerScreen::Impl::applyFlight(double v) {
  const bool running = flightCtrl->state() == QAbstractAnimation::Running;
  // With flight rectangles the sheet appears only in the last fifth of the animation: v 0.7 gives
  // 0, and v 0.9 about 0.5, hence a blur sigma near 2. Without them it follows v directly. Closing
  // runs the same path backwards.
  const double r = !flightHasRects ? v : (v < 0.8 ? 0.0 : (v - 0.8) / 0.2);
  // The artwork beneath may come or go with this step.
  queueLayer->invalidate();
  queueLayer->setReveal(r);
  auto* fx = qobject_cast<QGraphicsOpacityEffect*>(queueLayer->graphicsEffect());
  if (running || r < 1.0) {
    // The layer owns its effect, so one is created when missing and later steps only change its
    // opacity.
    if (!fx) {
      fx = new QGraphicsOpacityEffect(queueLayer);
      queueLayer->setGraphicsEffect(fx);
    }
    fx->setOpacity(r);
  }
  // The artwork is hidden while the animation runs and while the queue rests fully open, unless
  // the visualizer flag is set. An actual visualizer or video widget hides it in any case.
  const bool artShown = q->showVisualizer_ || (!running && !(q->queueOpen_ && v >= 1.0));
  artwork->setVisible(artShown && !viz && !video);
  if (flight->flying())
    flight->setProgress(cubicEasing(0.645, 0.045, 0.355, 1.0).valueForProgress(v));
}

// Meant for when flightCtrl has stopped, as applyFlight reads its state. The flight is stopped
// first so that applyFlight no longer moves it, and queueClosing is cleared before rebuildVisual
// so that the rebuild sees the queue as shut.
void PlayerScreen::Impl::flightRested() {
  const double v = flightCtrl->currentValue().toDouble();
  flight->stop();
  if (v <= 0.0 && queueClosing) {
    queueClosing = false;
    queueLayer->hide();
  }
  if (v >= 1.0 && q->queueOpen_)
    queueLayer->setGraphicsEffect(nullptr);  // no off-screen pass at rest
  applyFlight(v);
  q->rebuildVisual();
}
