#pragma once
// LibraryUnavailableNotice: what a page that needs the library shows when the library
// database cannot be read: an error mark, why in the user's words (the database's own
// message stays in the log), and, while the file is not open at all, that plays are not
// recorded on this computer meanwhile. GUI thread.

#include <QWidget>

class LocalDb;
class QLabel;

// Why db cannot be read, in the user's words.
QString libraryUnavailableText(const LocalDb& db);

class LibraryUnavailableNotice : public QWidget {
  Q_OBJECT
public:
  explicit LibraryUnavailableNotice(QWidget* parent = nullptr);
  // Says why db cannot be read now (none: that it cannot be opened).
  void describe(const LocalDb* db);
  QString reason() const;
  bool saysPlaysAreNotRecorded() const;

private:
  QLabel* reason_;
  QLabel* plays_;
};
