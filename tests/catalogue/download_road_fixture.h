/*
 * Gives each download test a temporary home with a documents folder and a LocalDb file, and points
 * QuavenDb and the extraction worker at them. SetUp builds on the catalogue fixture, so the server
 * is listening before the paths and the database are set. TearDown takes those settings back
 * first, then closes the database and ends the base fixture.
 */
#pragma once
// The download road's tests: the loopback server, a documents folder and a library
// database of their own, the extraction worker, and the modules of the data set.

#include "catalogue_fixture.h"
#include "persistence/local_db.h"
#include "support/stored_zip.h"
#include "support/catalogue_access.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

class DownloadRoadTest : public CatalogueTest {
protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    ASSERT_TRUE(home.isValid());
    TestAccess<QuavenDb>::setDocumentsDir(home.path() + QStringLiteral("/documents"));
    db = std::make_unique<LocalDb>(home.path() + QStringLiteral("/quaven_local.db"));
    ASSERT_TRUE(runTask(db->initialize()));
    TestAccess<QuavenDb>::setLibrary(db.get());
    archives::setWorkerProgram(QStringLiteral(QUAVEN_EXTRACT_PROGRAM));
  }
  void TearDown() override {
    // Comes before db.reset(), because QuavenDb was given the raw pointer and would otherwise be
    // left with a destroyed database.
    TestAccess<QuavenDb>::setLibrary(nullptr);
    archives::setWorkerProgram(QString());
    TestAccess<QuavenDb>::setDocumentsDir(QString());
    db.reset();
    CatalogueTest::TearDown();
  }

  QString root() const { return QuavenDb::onlineLibraryDir(); }
  QByteArray module(const char* file) {
    return server.data().file(QStringLiteral("/files/songs/") + QLatin1String(file));
  }
  static bool isFile(const QString& p) { return QFileInfo(p).isFile(); }
  static void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // Every file below the temporary home, relative to it.
  QStringList filesUnderHome() const {
    QStringList out;
    QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(home.path()).relativeFilePath(it.next());
    // QDirIterator promises no order, so sorting lets a test compare the list with a fixed one.
    out.sort();
    return out;
  }
  SearchResult row(const QJsonObject& o) const { return SearchResult::fromJson(o); }

  QTemporaryDir home;
  std::unique_ptr<LocalDb> db;
};
