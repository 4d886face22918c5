#pragma once
// The application's end of "quaven/open_files": takes the paths waiting in the host's
// pending list, once when it starts listening and again on every "filesAvailable", and
// hands each non-empty batch to the sink (the shell's opener of local paths). Owned by
// start-up; GUI thread.

#include <QStringList>

#include <functional>
#include <memory>

class MethodChannel;
class MethodChannelRegistry;

class OpenedFilesListener {
public:
  using Sink = std::function<void(const QStringList& paths)>;

  OpenedFilesListener(MethodChannelRegistry* registry, Sink sink);
  ~OpenedFilesListener();

  // Takes what is waiting now; later batches arrive with "filesAvailable".
  void drain();

private:
  std::unique_ptr<MethodChannel> channel_;
  std::shared_ptr<Sink> sink_;  // replies that land after we are gone find it expired
};
