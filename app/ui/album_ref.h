#pragma once
// Which album a row, a link or a page means: its name, which several albums may share, and
// the parts that narrow it.

#include <QString>
#include <optional>

struct AlbumRef {
  QString name;
  std::optional<QString> albumId;
  std::optional<QString> platform;
  std::optional<QString> collection;
  std::optional<QString> artworkUrl;

  // Rows carry an empty text for what they lack: such a part reads as absent.
  AlbumRef normalized() const {
    const auto given = [](const std::optional<QString>& v) {
      return v && !v->isEmpty() ? v : std::nullopt;
    };
    return {name, given(albumId), given(platform), given(collection), given(artworkUrl)};
  }
};
