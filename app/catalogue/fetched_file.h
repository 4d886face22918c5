#pragma once
// FetchedFile: a downloaded body spooled to a temporary file. It owns that file and
// removes it unless commitTo() moved it into place, so a crash or failure never leaves a
// truncated file under a name that counts as present. Move-only, UI thread.

#include <QByteArray>
#include <QString>
#include <memory>

class QTemporaryFile;

class FetchedFile {
public:
  FetchedFile();
  explicit FetchedFile(std::unique_ptr<QTemporaryFile> file);
  FetchedFile(FetchedFile&&) noexcept;
  FetchedFile& operator=(FetchedFile&&) noexcept;
  ~FetchedFile();

  bool isValid() const { return file_ != nullptr; }
  QString path() const;
  qint64 size() const;
  QByteArray head(qint64 n) const;
  QByteArray readAll() const;  // for small bodies only
  // Syncs the body and renames it to target, replacing it atomically; target must lie
  // inside root. Without sync only the rename is atomic: for files that no later run
  // reads (the archive cache is purged at every start).
  void commitTo(const QString& target, const QString& root, bool sync = true);

private:
  std::unique_ptr<QTemporaryFile> file_;
};
