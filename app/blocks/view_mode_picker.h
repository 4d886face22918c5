#pragma once
// ViewModePicker: the toolbar button that switches a list of albums or folders between a
// list, a grid and a compact grid. Its icon is the current mode's; its menu marks the
// current mode and reports any choice (also the current one). It keeps no mode: its owner
// passes the new mode back with setMode. GUI thread.

#include <QToolButton>
#include <functional>

class ViewModePicker : public QToolButton {
  Q_OBJECT
public:
  ViewModePicker(const QString& mode, std::function<void(const QString&)> onChange,
                 QWidget* parent = nullptr);
  void setMode(const QString& mode);
  const QString& mode() const { return mode_; }

protected:
  void mousePressEvent(QMouseEvent* e) override;

private:
  void rebuildMenu();

  QString mode_;
  std::function<void(const QString&)> onChange_;
  bool byPointer_ = false;  // the menu is being opened by a press of the pointer
};
