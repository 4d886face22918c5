#pragma once
// The podium's faces: the badge of a placed song (a podium icon in the place's colour with
// its label as tooltip, which opens the competition's results) drawn as a widget or inside
// a delegate's row, opening a podium's page, and the podium filter picker. GUI thread.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "catalogue/catalogue_records.h"
#include "blocks/catalogue_routes.h"
#include "blocks/podiums.h"

inline constexpr uint kPodiumIcon = 0xE22C;

void paintPodiumBadge(QPainter& p, const QRectF& box, const CompoPodium& podium);
// A medal of a ranking's place 1 to 3 (a disc in the place's metal with the place on it),
// drawn rather than set in a font: colour emoji are missing from many desktops.
void paintMedal(QPainter& p, const QRectF& box, qint64 place, const QFont& base);

class PodiumBadge : public QWidget {
  Q_OBJECT
public:
  // The context outlives the badge (its page's).
  PodiumBadge(const CompoPodium& podium, int size, const AppContext& app,
              QWidget* parent = nullptr);
  QSize sizeHint() const override { return {size_, size_}; }

protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

private:
  CompoPodium podium_;
  const AppContext& app_;
  int size_;
};

// The podium's playlist page, else its competition page, through the context's routes;
// nothing without either.
void openPodium(QWidget* context, const CompoPodium& podium, const AppContext& app);

// -1: all places (no filter), 0: any podium place, 1..3; none when dismissed.
QCoro::Task<std::optional<int>> showPodiumPicker(QPointer<QWidget> context, PodiumCounts counts,
                                                 std::optional<int> current);
// The picker's content, for tests.
QWidget* buildPodiumPicker(const PodiumCounts& counts, std::optional<int> current);
