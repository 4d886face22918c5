/*
 * Asks how a title should be played: it builds a column of flat buttons, gives it to a modal sheet
 * and suspends until the sheet answers. The choice travels through the sheet as an int in a
 * QVariant and is cast back at the end.
 */
#include "shell/play_choice_sheet.h"

#include <QCoro/QCoroFuture>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "l10n/app_localizations.h"
#include "ui/modal_sheet.h"

QCoro::Task<std::optional<PlayChoice>> showPlayChoiceSheet(QWidget* context, QString title,
                                                           std::function<bool()> busy) {
  // An empty busy function counts as busy, so the sheet is shown.
  if (busy && !busy()) co_return PlayChoice::now;
  auto* content = new QWidget;
  auto* lay = new QVBoxLayout(content);
  lay->setContentsMargins(16, 24, 16, 16);
  auto* heading = new QLabel(title);
  heading->setObjectName(QStringLiteral("play-choice-title"));
  heading->setTextFormat(Qt::PlainText);
  heading->setWordWrap(true);
  QFont f = heading->font();
  f.setBold(true);
  heading->setFont(f);
  lay->addWidget(heading);
  const AppLocalizations& t = l10n();
  const std::pair<QString, PlayChoice> options[] = {{t.trackOptionsPlayNow(), PlayChoice::now},
                                                    {t.commonPlayNext(), PlayChoice::next},
                                                    {t.commonAddToQueueEnd(), PlayChoice::end}};
  for (const auto& [label, choice] : options) {
    auto* button = new QPushButton(label);
    button->setFlat(true);
    button->setObjectName(QStringLiteral("play-choice-%1").arg(int(choice)));
    // The sheet is looked up at the click, since the content is handed to one only further down.
    QObject::connect(button, &QPushButton::clicked, button, [button, choice] {
      if (ModalSheet* sheet = ModalSheet::of(button)) sheet->finish(int(choice));
    });
    lay->addWidget(button);
  }
  QFuture<QVariant> answer = ModalSheet::ask(context, content);
  const QVariant v = co_await answer;
  // Tested before toInt, which would turn an invalid answer into 0.
  if (!v.isValid()) co_return std::nullopt;
  co_return static_cast<PlayChoice>(v.toInt());
}
