#pragma once
// The desktop's handler for links (browser, mail program), behind a type a page is given so
// that a test can answer in its place. UI thread.

#include <QUrl>

class UrlOpener {
public:
  virtual ~UrlOpener() = default;
  // True when something took the link.
  virtual bool open(const QUrl& url) = 0;
};

// The desktop's own handler; it holds no state, so one object serves the whole run.
class DesktopUrlOpener final : public UrlOpener {
public:
  bool open(const QUrl& url) override;
  static DesktopUrlOpener& shared();
};
