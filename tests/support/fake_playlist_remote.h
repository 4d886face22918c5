#pragma once
// A PlaylistRemote that answers what the test scripts: unscripted, it deletes nothing, pushes
// nothing (as without an account) and reads no states. Each call is recorded.

#include <QStringList>
#include <functional>

#include "library/playlists/playlist_account.h"

class FakePlaylistRemote : public PlaylistRemote {
public:
  std::function<QCoro::Task<void>(QString serverId)> onDelete;
  std::function<QCoro::Task<PublicState>()> onPublicState;
  // "delete:<id>", "push:<playlist id>", "states", in order.
  QStringList calls;

  QCoro::Task<void> deletePlaylist(QString serverId) override {
    calls << QStringLiteral("delete:") + serverId;
    if (!onDelete) co_return;
    auto deleting = onDelete(std::move(serverId));
    co_await deleting;
  }
  QCoro::Task<std::optional<QString>> push(UserPlaylist playlist, bool) override {
    calls << QStringLiteral("push:") + playlist.id;
    co_return std::nullopt;
  }
  QCoro::Task<PublicState> publicState() override {
    calls << QStringLiteral("states");
    if (!onPublicState) co_return PublicState{};
    auto reading = onPublicState();
    co_return co_await reading;
  }
};
