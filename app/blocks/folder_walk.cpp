#include "blocks/folder_walk.h"

#include <QHash>
#include <QSet>
#include <functional>

QList<FolderRow> walkFolders(const QList<PlaylistFolder>& folders) {
  QHash<QString, QList<int>> children;  // parent id ("" = top level) -> indices in input order
  for (int i = 0; i < folders.size(); ++i)
    children[folders[i].parentId.value_or(QString())].append(i);

  QList<FolderRow> out;
  QSet<int> visited;
  // A folder is emitted once, so a cycle in the parent links (account data) ends the walk.
  std::function<void(const QString&, int)> walk = [&](const QString& parent, int depth) {
    for (int i : children.value(parent)) {
      if (visited.contains(i)) continue;
      visited.insert(i);
      out.append({folders[i], depth});
      walk(folders[i].id, depth + 1);
    }
  };
  walk(QString(), 0);
  for (int i = 0; i < folders.size(); ++i)
    if (!visited.contains(i)) out.append({folders[i], 0});
  return out;
}
