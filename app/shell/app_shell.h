#pragma once
// AppShell: the application's main screen. It holds the seven tabs, each with its own
// navigator (so every tab keeps its history), the rail (wide windows) or the phone bar with
// its condensing chrome, the side queue panel, the bottom chrome with the mini-player slot,
// the full-player overlay that grows out of the mini player, and the drop target for files.
// It reacts to the application's lifecycle.
//
// Built once by the splash gate and alive for the whole run; GUI thread. What it shows and
// calls beyond its own chrome (the screens, the account, the run's state) is the root's,
// through the typed interfaces of Wiring, none of them owned; a screen the root has none of
// shows a placeholder (an empty page for a tab).

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "blocks/play_choice_sheet.h"
#include "shell/onboarding.h"
#include "shell/shell_services.h"
#include "shell/shell_tabs.h"
#include "sync/local_open.h"

struct AppContext;
class GlassSurface;
class LocalPathsOpener;
class QMimeData;
class Navigator;
class QueueController;
class PlayerController;
class QStackedWidget;
class QVariantAnimation;
class ShellRail;
class PhoneChrome;
class PlayerOverlay;

class AppShell : public QWidget {
  Q_OBJECT
public:
  static constexpr int kWideMin = 600;
  static constexpr int kExtendedRailMin = 800;
  static constexpr int kRailExtendedWidth = 200;
  static constexpr int kRailWidth = 80;
  static constexpr int kQueuePanelWidth = 280;
  static constexpr int kBarHeight = 52;
  static constexpr int kRowPitch = 58;

  // What the root hands the shell; every interface outlives it.
  struct Wiring {
    ShellScreens& screens;
    ShellRun& run;
    ShellAccount& account;
    // What the shell's own sheets (the play choice of opened files) are handed; its player
    // drives the keys and the layout, and its queue is what opened files start or join
    // (without one they are only logged). None in tests that need none of it.
    const AppContext* context = nullptr;
    // Whether the shell starts its own lifecycle tasks (the account check).
    bool startTasks = true;
  };

  explicit AppShell(Wiring wiring, QWidget* parent = nullptr);
  ~AppShell() override;

  static AppShell* current();
  // The context the shell hands its screens (none when built without one).
  const AppContext* context() const { return w_.context; }

  // ---- tabs and navigation ----
  int tabIndex() const { return tabIndex_; }
  // The tab's navigator, its root screen built now if the tab has not been shown yet.
  Navigator* navigator(int tab);
  void onTabSelected(int destination);
  void onBarSelected(int position);
  void showMoreMenu();
  // Pushes a named page on the selected tab; the same name twice in a row pushes once.
  void pushOnTab(const QString& routeName, const std::function<QWidget*()>& builder);
  // pushOnTab on the running shell; without one (a page shown alone), on the context's
  // navigator.
  static void pushPage(QWidget* context, const QString& routeName,
                       const std::function<QWidget*()>& builder);
  int searchReselect() const { return searchReselect_; }
  QList<ShellTab> phoneOrder() const;
  PhoneTabs phoneTabs() const { return splitPhoneTabs(phoneOrder()); }
  int barSelectedIndexNow() const { return barSelectedIndex(phoneTabs(), tabIndex_); }

  // ---- layout ----
  bool isWide() const { return width() >= kWideMin; }
  bool railExtended() const { return width() >= kExtendedRailMin; }
  bool hasFile() const;
  bool sideQueueOpen() const { return sideQueueOpen_; }
  void setSideQueueOpen(bool open);
  bool sideQueueShown() const { return isWide() && sideQueueOpen_ && hasFile(); }
  // The keyboard's bottom inset (none on the desktop; kept for layouts that report one).
  void setKeyboardInset(int k);
  // The room below every tab for the bottom chrome (its pages end above it).
  int tabBottomInset() const;
  bool bottomChromeShown() const;
  QWidget* bottomChrome() const { return bottomChrome_; }
  // The tabs' pages, which the bottom chrome floats over.
  QWidget* pages() const;
  QWidget* rail() const;

  // ---- first run ----
  // While held, the welcome tour waits (the splash gate's intro or release notes are over
  // the shell): it follows 900 ms after the first frame with nothing held.
  void holdWelcomeTour(bool held);
  // How opened files ask to be played: after what covers the shell has gone.
  QCoro::Task<std::optional<PlayChoice>> askPlayChoice(PlayChoiceRequest request);
  // The intro, the release notes or the welcome tour is, or is about to be, over the shell.
  bool covered() const { return tourHeld_ || touring_; }

  // ---- phone chrome ----
  void setChromeCondensed(bool condensed);
  bool chromeCondensed() const { return chromeCondensed_; }
  double chromeT() const { return chromeT_; }

  // ---- full player ----
  void openFullPlayer();
  void closePlayerOverlay();
  // The full player while it is mounted in the overlay, else none.
  QWidget* mountedPlayer() const { return mountedPlayer_; }
  void onPlayerDragBegin();
  void onPlayerDragEnd();
  void setPlayerExpansion(double v);  // the mini player drives it while dragging
  double playerExpansion() const { return v_; }
  bool playerMounted() const { return playerMounted_; }
  int playerGen() const { return playerGen_; }
  struct OverlayFrame {
    QRectF rect;
    double radius;
    double opacity;
    double scrim;
  };
  static OverlayFrame overlayFrame(double v, double c, QSizeF window, std::optional<QRectF> from);

  // ---- files from outside ----
  // Resolves paths (files, folders, archives, playlists) and plays or queues them as the
  // play choice says; the router's local paths and the drop target end here.
  void openLocalPaths(const QStringList& paths);
  // The local files of a drop on the window, in order.
  void openDroppedItems(const QMimeData& items);
  // The play pickers of the Local tab: files, or one folder, starting in the remembered
  // music folder; cancelling does nothing.
  void pickAndPlayLocalFiles();
  void pickAndPlayLocalFolder();
  LocalPathsOpener* opener() const { return opener_; }

  // ---- the account check (started by the constructor unless told not to) ----
  QCoro::Task<void> ensureUserId();

  // ---- keyboard ----
  // The Search tab's root page with its field focused (its text selected for a new query).
  void focusSearch();

  // Re-reads the controller and the settings and lays everything out again.
  void refresh();
  void onControllerChanged();

  int downloadActivityCount() const;
  // The download badges follow the queue and the download status (nothing else is laid out).
  void refreshDownloads();

signals:
  void tabChanged(int index);
  void searchReselected(int count);
  void insetChanged(int bottom);
  // The full player started closing.
  void playerClosing();
  // What was laid over the shell (the intro, the release notes) has gone.
  void uncovered();

protected:
  void resizeEvent(QResizeEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  bool focusNextPrevChild(bool next) override;
  void dragEnterEvent(QDragEnterEvent*) override;
  void dragLeaveEvent(QDragLeaveEvent*) override;
  void dropEvent(QDropEvent*) override;
  bool eventFilter(QObject* o, QEvent* e) override;

private:
  // The window's keys that act wherever the focus is (tabs, search, full screen, the media
  // keys), and the plain keys that no focused control took (Space, "/", Escape).
  void installShortcuts();
  bool shellKey(QKeyEvent* e);
  // The media keys, and keys while nothing in the window has the focus.
  bool mediaOrStrayKey(QObject* receiver, QKeyEvent* e);
  // A sheet or page is laid over the shell (the full player aside).
  bool layerAboveShell() const;
  int bannersHeight() const;
  void buildTabs();
  void relayout();
  void scheduleWelcomeTour();
  QCoro::Task<void> tour();
  void rebuildChromeContent();
  void mountPlayer();
  void unmountPlayer();
  std::optional<QRectF> miniPlayerRect() const;
  void onAppState(Qt::ApplicationState state);
  void applyTabPadding();
  // Built when first shown: the first frame shows neither the side queue nor, with nothing
  // loaded, a mini player.
  void fillQueuePanel();
  QWidget* makeMiniPlayer(bool wide);
  QWidget* makeTabRoot(int tab);

  Wiring w_;
  PlayerController* controller_ = nullptr;
  QueueController* queue_ = nullptr;
  std::array<Navigator*, ShellTab::Count> navigators_{};
  std::array<bool, ShellTab::Count> rootBuilt_{};
  std::array<QWidget*, ShellTab::Count> tabWrappers_{};
  QStackedWidget* tabStack_ = nullptr;
  QWidget* content_ = nullptr;
  ShellRail* rail_ = nullptr;
  QWidget* divider_ = nullptr;
  GlassSurface* queuePanel_ = nullptr;
  bool queuePanelFilled_ = false;
  QWidget* bottomChrome_ = nullptr;
  QWidget* wideMini_ = nullptr;  // null until a file first loads in the wide layout
  PhoneChrome* phoneChrome_ = nullptr;
  QWidget* banners_ = nullptr;
  PlayerOverlay* overlay_ = nullptr;
  QPointer<QWidget> mountedPlayer_;
  QWidget* dropHighlight_ = nullptr;
  LocalPathsOpener* opener_ = nullptr;

  int tabIndex_ = 0;
  int searchReselect_ = 0;
  bool sideQueueOpen_ = false;
  int keyboardInset_ = 0;
  int lastInset_ = -1;
  bool lastHasFile_ = false;  // as of the last refresh()

  QVariantAnimation* chromeCtrl_ = nullptr;
  bool chromeCondensed_ = false;
  double chromeT_ = 0.0;

  QVariantAnimation* playerCtrl_ = nullptr;
  double v_ = 0.0;
  bool playerMounted_ = false;
  bool playerDragging_ = false;
  bool startTasksPending_ = false;  // the account check, once the first frame is drawn
  bool onboardingPending_ = true;   // the welcome tour, 900 ms after the first frame
  bool firstFrameSeen_ = false;
  bool touring_ = false;  // the welcome tour is due or shown
  bool tourHeld_ = false;  // something is laid over the shell (the intro, the release notes)
  bool playerForward_ = false;
  std::optional<QRectF> playerFromRect_;
  int playerGen_ = 0;
  bool dragOver_ = false;
};
