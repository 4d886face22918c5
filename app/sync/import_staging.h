#pragma once
// ImportStaging: where an import's copies wait until the library knows them. Everything an
// import copies or unpacks goes first into a staging folder of its own, beside the imports
// tree on the same file system ("<application support>/.import-staging/<id>/tree", mirroring
// the tree). moveIn() then moves the staged files into the tree, each move written to the
// folder's journal before it is made; the import lists and registers what is in the tree, and
// commit() drops the staging folder once the rows are written. rollBack() undoes the moves.
//
// A run that ends midway (killed, crashed) leaves its staging folder behind, held by no one:
// sweep() at the next start removes it, and with it every file its journal moved into the
// tree, unless the library holds rows for them (the registration was written before the
// end). So the tree never keeps copies the library does not know of, shown as folders of
// "0 tracks" at every start.
//
// One object per import, on the thread that runs it; blocking file-system calls. The folder
// is locked (flock) while its object lives, so that a sweep passes over a running import.

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QFile;

class ImportStaging {
public:
  // A new staging folder for an import into root (both made when missing).
  explicit ImportStaging(QString root);
  ~ImportStaging();
  ImportStaging(const ImportStaging&) = delete;
  ImportStaging& operator=(const ImportStaging&) = delete;

  bool isValid() const { return lock_ >= 0; }
  const QString& root() const { return root_; }
  // Where a path of the tree waits meanwhile (made when asked for with makeFolder), and back.
  QString staged(const QString& treePath) const;
  QString treePathOf(const QString& stagedPath) const;
  // A path of the tree is taken when something stands there or waits to go there.
  bool taken(const QString& treePath) const;

  // Makes a folder of the tree with its missing parents, noted in the journal first.
  void makeFolder(const QString& treePath);
  // Moves every staged file into the tree, keeping its place, never replacing: a file of the
  // same content already there is kept and the staged one dropped, a different one stays and
  // the staged file takes "name (n).ext". Answers each moved file's place (staged path ->
  // tree path); failures join `errors` as "relative path: reason".
  QHash<QString, QString> moveIn(QStringList* errors = nullptr);
  // The rows are written: the staging folder and its journal go.
  void commit();
  // The rows could not be written: what moveIn moved leaves the tree again.
  void rollBack();

  // Staging folders beside root of imports that ended midway. registered(paths) answers
  // whether the library holds a row for any of them. Answers how many were cleared.
  static int sweep(const QString& root,
                   const std::function<bool(const QStringList& paths)>& registered);
  static QString stagingRootFor(const QString& root);

private:
  void journal(const QString& kind, const QString& a, const QString& b = {});
  static void undo(const QString& folder);

  QString root_, folder_, tree_;
  int lock_ = -1;
  std::unique_ptr<QFile> journal_;
};
