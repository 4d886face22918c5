#include "visualizers/pm_sheets.h"

#include "engine/quaven_audio.h"
#include "platform/app_log.h"
#include "l10n/app_localizations.h"
#include "persistence/local_db.h"
#include "ui/app_icons.h"
#include "ui/app_snack.h"
#include "ui/dialogs.h"
#include "ui/list_row.h"
#include "ui/modal_sheet.h"
#include "ui/shared_widgets.h"
#include "ui/theme.h"
#include "visualizers/pm_tab_parts.h"
#include "visualizers/preset_manager.h"
#include "visualizers/preset_paths.h"
#include "visualizers/viz_icons.h"
#include "ui/row_keys.h"

#include <QCoro/QCoroFuture>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kManage = QStringLiteral("__manage__");
const QString kNew = QStringLiteral("__new__");

struct SheetRow {
  uint icon = 0;
  QString title;
  QString subtitle;
  QString value;
  bool selected = false;
};

// A list of rows, each closing the sheet with its value; a 1 px rule before `ruleBefore`.
QWidget* rowsContent(const QList<SheetRow>& rows, int ruleBefore = -1) {
  const ColorScheme& s = Theme::current();
  auto* content = new QWidget;
  auto* outer = new QVBoxLayout(content);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(content);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  auto* lay = new QVBoxLayout(body);
  lay->setContentsMargins(0, 8, 0, 8);
  lay->setSpacing(0);
  for (int i = 0; i < rows.size(); ++i) {
    const SheetRow& r = rows[i];
    if (i == ruleBefore) {
      auto* rule = new QFrame(body);
      rule->setFixedHeight(1);
      rule->setStyleSheet(QStringLiteral("background:%1;").arg(cssColor(s.outlineVariant)));
      lay->addWidget(rule);
    }
    auto* row = new ListRow(r.title, body);
    row->setObjectName(QStringLiteral("row-") + r.value);
    row->setLeadingQIcon(vizIcon(r.icon, r.selected ? s.primary : s.onSurfaceVariant, 24));
    if (!r.subtitle.isEmpty()) row->setSubtitle(r.subtitle);
    if (r.selected) {
      row->setSelectedRow(true);
      row->setTrailingIcon(pm_icons::kCheck, s.primary);
    }
    const QString value = r.value;
    QObject::connect(row, &QAbstractButton::clicked, content, [content, value] {
      if (ModalSheet* sheet = ModalSheet::of(content)) sheet->finish(value);
    });
    lay->addWidget(row);
  }
  lay->addStretch();
  scroll->setWidget(body);
  outer->addWidget(scroll);
  body->adjustSize();
  content->setMinimumHeight(std::min(body->sizeHint().height(), 520));
  return content;
}

// The picker's rows: an icon, the file name without its extension (heavier for the preset
// on screen), elided.
class PickerRowDelegate : public QStyledItemDelegate {
public:
  PickerRowDelegate(QString current, QObject* parent)
      : QStyledItemDelegate(parent), current_(std::move(current)) {}
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {200, 44};
  }
  void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
    const ColorScheme& s = Theme::current();
    const QString path = index.data(Qt::DisplayRole).toString();
    const bool current = path == current_;
    p->save();
    if (opt.state & (QStyle::State_MouseOver | QStyle::State_Selected))
      p->fillRect(opt.rect, withOpacity(s.onSurface, 0.08));
    const QRect r = opt.rect;
    paintVizIcon(*p, QRectF(r.left() + 16, r.center().y() - 10, 20, 20), current ? 0xE4CB : 0xEEA9,
                 current ? s.primary : s.onSurfaceVariant);
    QFont f = opt.font;
    f.setWeight(current ? QFont::DemiBold : QFont::Normal);
    p->setFont(f);
    p->setPen(s.onSurface);
    const QRect text = r.adjusted(52, 0, -16, 0);
    p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(f).elidedText(preset_paths::presetTitle(path), Qt::ElideRight,
                                           text.width()));
    p->restore();
  }

private:
  QString current_;
};

// Sheets answer the user: a failure below them is logged, never thrown out of the slot.
QCoro::Task<void> caught(const char* what, QCoro::Task<void> task) {
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    logLine(logVisualizers(), QStringLiteral("[viz] %1 failed: %2").arg(QLatin1String(what),
                                                                      QString::fromUtf8(e.what())));
  }
}

}  // namespace

QCoro::Task<void> showPmSourceSheetBody(QWidget* area, std::function<void()> managePresets);
QCoro::Task<void> addCurrentPresetToPlaylistBody(QWidget* area, QuavenAudio& audio);
QCoro::Task<void> showPmPresetPickerBody(QWidget* area, QuavenAudio& audio);

QCoro::Task<void> showPmSourceSheet(QWidget* area, std::function<void()> managePresets) {
  return caught("preset source", showPmSourceSheetBody(area, std::move(managePresets)));
}
QCoro::Task<void> addCurrentPresetToPlaylist(QWidget* area, QuavenAudio& audio) {
  return caught("add to playlist", addCurrentPresetToPlaylistBody(area, audio));
}
QCoro::Task<void> showPmPresetPicker(QWidget* area, QuavenAudio& audio) {
  return caught("preset picker", showPmPresetPickerBody(area, audio));
}

QStringList filterPresetEntries(const QStringList& entries, const QString& query) {
  const QString q = query.trimmed().toLower();
  if (q.isEmpty()) return entries;
  QStringList out;
  for (const QString& e : entries) {
    QString name = e.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) name.truncate(dot);
    if (name.toLower().contains(q)) out << e;
  }
  return out;
}

// ---------------------------------------------------------------- source

QCoro::Task<void> showPmSourceSheetBody(QWidget* area, std::function<void()> managePresets) {
  QPointer<QWidget> self(area);
  const auto& t = l10n();
  auto& manager = PresetManager::instance();
  const auto packs = manager.installedPacks();
  const bool hasUser = manager.hasUserPresets();
  auto listing = manager.database().pmPlaylists();
  const QList<PmPlaylist> playlists = co_await std::move(listing);
  if (!self) co_return;
  const QString active = manager.activeSource();
  QList<SheetRow> rows;
  auto add = [&](uint icon, const QString& title, const QString& subtitle, const QString& value) {
    rows.append({icon, title, subtitle, value, value == active});
  };
  add(0xE0B7, t.pmSourceBundled(), {}, QStringLiteral("bundled"));
  for (const auto& p : packs) add(0xF134, p.name, {}, QStringLiteral("pack:") + p.slug);
  if (hasUser) add(0xF091, t.pmSourceImports(), {}, QStringLiteral("user"));
  for (const PmPlaylist& p : playlists)
    add(0xE4FC, p.name, t.pmPresetCount(p.itemCount), QStringLiteral("plist:") + p.id);
  if (!packs.isEmpty() || hasUser || !playlists.isEmpty())
    add(0xE07E, t.pmSourceAll(), {}, QStringLiteral("all"));
  int rule = -1;
  // The preset screen is reachable only where the host can open it.
  if (managePresets) {
    rule = int(rows.size());
    add(0xE683, t.pmManagePresets(), {}, kManage);
  }
  auto asking = ModalSheet::ask(area, rowsContent(rows, rule));
  const QVariant choice = co_await asking;
  if (!self || !choice.isValid()) co_return;
  const QString value = choice.toString();
  if (value == kManage) {
    managePresets();
    co_return;
  }
  auto applying = manager.applySource(value, true);
  co_await std::move(applying);
}

// ---------------------------------------------------------------- add to a playlist

QCoro::Task<std::optional<QString>> promptPmPlaylistName(QWidget* context, QString initial) {
  const auto& t = l10n();
  auto asking = Dialogs::promptText(context ? context->window() : nullptr, t.pmPlaylistName(),
                                    initial, t.commonOk(), t.playerCancel());
  co_return co_await std::move(asking);
}

QCoro::Task<std::optional<QString>> pickPmPlaylist(QWidget* context) {
  QPointer<QWidget> self(context);
  LocalDb* db = &PresetManager::instance().database();
  auto listing = db->pmPlaylists();
  const QList<PmPlaylist> playlists = co_await std::move(listing);
  if (!self) co_return std::nullopt;
  const auto& t = l10n();
  QList<SheetRow> rows;
  for (const PmPlaylist& p : playlists) rows.append({0xE4FC, p.name, t.pmPresetCount(p.itemCount), p.id});
  rows.append({0xE047, t.pmNewPlaylist(), {}, kNew});
  auto asking = ModalSheet::ask(context, rowsContent(rows));
  const QVariant choice = co_await asking;
  if (!self || !choice.isValid()) co_return std::nullopt;
  if (choice.toString() != kNew) co_return choice.toString();
  auto prompting = promptPmPlaylistName(context);
  const std::optional<QString> name = co_await std::move(prompting);
  if (!self || !name || name->isEmpty()) co_return std::nullopt;
  auto creating = db->createPmPlaylist(*name);
  co_return co_await std::move(creating);
}

QCoro::Task<void> addCurrentPresetToPlaylistBody(QWidget* area, QuavenAudio& audio) {
  QPointer<QWidget> self(area);
  const QString path = audio.projectmPresetPath();
  if (path.isEmpty()) co_return;
  auto& manager = PresetManager::instance();
  const QString rel = manager.relOf(path);
  LocalDb* db = &manager.database();
  auto picking = pickPmPlaylist(area);
  const std::optional<QString> picked = co_await std::move(picking);
  if (!self || !picked) co_return;
  const QString playlistId = *picked;
  const auto& t = l10n();
  const QString title = preset_paths::presetTitle(path);
  auto ids = db->pmPresetIdsForPaths({rel});
  const QHash<QString, QString> known = co_await std::move(ids);
  const std::optional<QString> presetId =
      known.contains(rel) ? std::optional(known.value(rel)) : std::nullopt;
  auto adding =
      db->addPmPlaylistItem(playlistId, {.path = rel, .presetId = presetId, .name = title});
  const bool added = co_await std::move(adding);
  if (!self) co_return;
  AppSnack::show(area, added ? t.pmAddedToPlaylist() : t.pmAlreadyInPlaylist());
}

// ---------------------------------------------------------------- picker

PmPresetPickerSheet::PmPresetPickerSheet(const QString& hint, QStringList entries, QString current,
                                         QWidget* parent)
    : QWidget(parent), entries_(std::move(entries)), current_(std::move(current)) {
  const ColorScheme& s = Theme::current();
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 8, 0, 0);
  lay->setSpacing(0);
  auto* fbox = new QWidget(this);
  auto* fl = new QHBoxLayout(fbox);
  fl->setContentsMargins(16, 0, 16, 8);
  auto* field = new CancelField(
      [this, &hint](QWidget* p) {
        filter_ = new QLineEdit(p);
        filter_->setObjectName(QStringLiteral("presetFilter"));
        filter_->setPlaceholderText(hint);
        filter_->addAction(AppIcons::icon(0xE567, Theme::current().onSurfaceVariant, 18),
                           QLineEdit::LeadingPosition);
        return filter_;
      },
      [this](const QString&) { refilter(); }, 18.0, fbox);
  field->setStyleSheet(
      QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 4px; padding: 6px 8px; }")
          .arg(s.outline.name()));
  connect(filter_, &QLineEdit::textChanged, this, [this] { refilter(); });
  fl->addWidget(field);
  lay->addWidget(fbox);

  model_ = new QStringListModel(this);
  list_ = new QListView(this);
  list_->setObjectName(QStringLiteral("presetList"));
  list_->setModel(model_);
  list_->setItemDelegate(new PickerRowDelegate(current_, list_));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setUniformItemSizes(true);
  list_->setMouseTracking(true);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  const auto pick = [this](const QModelIndex& index) {
    if (ModalSheet* sheet = ModalSheet::of(this)) sheet->finish(index.data().toString());
  };
  connect(list_, &QListView::clicked, this, pick);
  connect(list_, &QListView::activated, this, pick);
  rowkeys::install(list_, pick);
  lay->addWidget(list_, 1);
  refilter();
  // Typing filters at once: the field takes the keys once the sheet is up.
  QTimer::singleShot(0, this, [this] {
    filter_->setFocus();
    const qsizetype at = model_->stringList().indexOf(current_);
    if (at >= 0) list_->scrollTo(model_->index(int(at)), QAbstractItemView::PositionAtCenter);
  });
}

QStringList PmPresetPickerSheet::shown() const { return model_->stringList(); }

void PmPresetPickerSheet::refilter() {
  model_->setStringList(filterPresetEntries(entries_, filter_->text()));
  const qsizetype at = model_->stringList().indexOf(current_);
  if (at >= 0)
    list_->scrollTo(model_->index(int(at)), QAbstractItemView::PositionAtCenter);
  else
    list_->scrollToTop();
}

QCoro::Task<void> showPmPresetPickerBody(QWidget* area, QuavenAudio& audio) {
  QPointer<QWidget> self(area);
  auto& manager = PresetManager::instance();
  auto resolving = manager.resolveSource(manager.activeSource());
  const QStringList entries = co_await std::move(resolving);
  if (!self) co_return;
  const auto& t = l10n();
  if (entries.isEmpty()) {
    AppSnack::show(area, t.searchNoResults());
    co_return;
  }
  auto* sheet = new PmPresetPickerSheet(t.pmPickFilter(), entries, audio.projectmPresetPath());
  SheetSize size;
  size.fraction = 0.7;
  auto asking = ModalSheet::ask(area, sheet, size);
  const QVariant choice = co_await asking;
  if (!self || !choice.isValid()) co_return;
  auto previewing = manager.previewPreset(choice.toString());
  co_await std::move(previewing);
}
