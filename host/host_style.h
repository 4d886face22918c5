// The application's widget style: the platform's own, except that the overflow arrows of
// menu and tool bars are drawn instead of read from image files. Reading one loads every
// image-format plugin, and the window's menu bar asks for its arrow before the first frame.
// Owned by QApplication once set; GUI thread.
#pragma once

#include <QProxyStyle>

class HostStyle : public QProxyStyle {
public:
  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;
};
