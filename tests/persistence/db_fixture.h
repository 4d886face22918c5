/*
 * Opens a fresh library database in its own temporary folder for each test and hands out the raw
 * SQLite handle, so tests call the query functions directly. Rows are put in with plain SQL, and
 * migration log lines are collected in a list.
 */
#pragma once
// A temporary library database for the data-layer tests.
#include "persistence/local_db_schema.h"
#include "persistence/sqlite_db.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// A track row at path; extra: an SQL "col = value, …" list set afterwards.
inline void addTrack(sqlite3* db, const QString& id, const QString& path, const QString& extra = {},
                     qint64 sub = 0) {
  localdb::exec(db, "INSERT INTO tracks (id, file_path, subsong_idx) VALUES (?, ?, ?)",
                {id, path, sub});
  // extra goes into the statement as it is, so pass only literal SQL; the id is bound.
  if (!extra.isEmpty()) localdb::exec(db, "UPDATE tracks SET " + extra + " WHERE id = ?", {id});
}

class TempDb : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.path() + "/quaven_local.db";
    env.appSupportDir = dir.path();
    env.log = [this](const QString& l) { logs << l; };
    conn = localdb::openDatabase(path, env);
    db = conn.get();
  }
  qint64 count(const QString& sql, const localdb::Params& p = {}) {
    return localdb::integer(localdb::queryValue(db, sql, p));
  }
  QTemporaryDir dir;
  QString path;
  localdb::MigrationEnv env;
  QStringList logs;
  // Owns the handle that db merely borrows.
  localdb::Connection conn;
  sqlite3* db = nullptr;
};
