#pragma once
// Where the visualizer tests write their PNG pictures (the build's test output folder), and
// what every such picture must show a person.
#include <QAbstractButton>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTabBar>
#include <QWidget>
#include <algorithm>

inline QString vizTestOutputDir() {
  QString dir =
      qEnvironmentVariable("QUAVEN_TEST_OUTPUT", QDir::tempPath() + "/quaven-test-output");
  dir += "/visualizers";
  QDir().mkpath(dir);
  return dir;
}

// The visible buttons of root that a person cannot reach whole: cut off by root's edge, or
// lying over one another. Each fault is named by the buttons' tooltips; empty when none.
inline QStringList unreachableButtons(QWidget* root) {
  QList<QPair<QRect, QString>> shown;
  for (auto* b : root->findChildren<QAbstractButton*>()) {
    if (!b->isVisibleTo(root) || b->size().isEmpty()) continue;
    if (qobject_cast<QTabBar*>(b->parentWidget())) continue;  // its scroll arrows, a pair
    QString name = !b->toolTip().isEmpty() ? b->toolTip()
                   : !b->text().isEmpty()   ? b->text()
                   : !b->objectName().isEmpty() ? b->objectName()
                                                : QString::fromLatin1(b->metaObject()->className());
    shown.append({QRect(b->mapTo(root, QPoint()), b->size()), name});
  }
  QStringList faults;
  for (int i = 0; i < shown.size(); ++i) {
    if (!root->rect().contains(shown[i].first)) faults << QStringLiteral("cut off: ") + shown[i].second;
    for (int j = i + 1; j < shown.size(); ++j)
      if (shown[i].first.intersects(shown[j].first))
        faults << QStringLiteral("over each other: ") + shown[i].second + QStringLiteral(" / ") +
                      shown[j].second;
  }
  return faults;
}

// The share of area (0..1) that a picture draws in anything but its commonest colour: a
// blank or flat picture draws none.
inline double inkedShare(const QImage& img, const QRect& area) {
  QHash<QRgb, int> counts;
  int total = 0;
  for (int y = area.top(); y <= area.bottom(); y += 2)
    for (int x = area.left(); x <= area.right(); x += 2, ++total) ++counts[img.pixel(x, y)];
  int common = 0;
  for (int n : counts) common = std::max(common, n);
  return total ? 1.0 - double(common) / total : 0.0;
}

// Whether a person reading the second labels reads another language than the first: most of
// them (names of effects may stay the same) differ, and as many are shown.
inline bool labelledAnew(const QStringList& first, const QStringList& second) {
  if (first.isEmpty() || first.size() != second.size()) return false;
  int changed = 0;
  for (int i = 0; i < first.size(); ++i) changed += first[i] != second[i];
  return changed * 2 > first.size();
}
