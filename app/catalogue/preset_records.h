#pragma once
// The catalogue's projectM presets: one preset, a folder of a pack's browse tree, a page of
// that tree, a pack and a curated preset playlist. Plain values, any thread.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

struct PresetInfo {
  std::optional<QString> id;  // "preset_id", else "id"
  QString name;               // "name", else "title", else empty
  std::optional<QString> pack;
  std::optional<QString> path;  // inside the pack
  std::optional<QString> author;
  std::optional<QString> downloadUrl;
  std::optional<QString> sha256;
  std::optional<qint64> position;  // order inside a preset playlist
  std::optional<qint64> totalUses;

  static PresetInfo fromJson(const QJsonObject& o);
};

struct PresetFolderEntry {
  QString name;
  QString path;
  qint64 presetCount = 0;

  static PresetFolderEntry fromJson(const QJsonObject& o);
};

struct PresetBrowsePage {
  QList<PresetFolderEntry> folders;
  QList<PresetInfo> presets;
  qint64 totalCount = 0;
};

struct PresetPack {
  QString slug;
  QString name;
  std::optional<QString> description;
  std::optional<QString> license;
  std::optional<QString> version;
  qint64 presetCount = 0;
  qint64 totalBytes = 0;
  bool isDefault = false;
  std::optional<QString> archiveUrl;
  std::optional<QString> texturesUrl;
  std::optional<QString> contentHash;
  std::optional<QString> texturesHash;
  qint64 texturesCount = 0;
  qint64 texturesBytes = 0;

  static PresetPack fromJson(const QJsonObject& o);  // FormatException without a text slug
};

struct PresetPlaylistInfo {
  QString id;
  QString name;
  qint64 itemCount = 0;

  static PresetPlaylistInfo fromJson(const QJsonObject& o);
};
