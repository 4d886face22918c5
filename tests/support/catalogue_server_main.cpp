// The loopback catalogue server on its own: a stand-in catalogue a person can run by hand.
#include "support/catalogue_server.h"

#include <QCoreApplication>
#include <cstdio>

// Runs a catalogue server in a process of its own until the event loop ends. The command line is
// read in full first, so a bad option stops the run before any server exists. The server is then
// given its data, state file, canned answers, faults and latency, and only after that starts to
// listen, so no request meets a half-configured one. Exit code 2 means a bad option or fault; 1
// means an unreadable state file or a port that could not be opened.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  quint16 port = 8787;
  QString canned;  // answers laid over the data set, when given
  QStringList faults;
  int latencyMs = 0;
  QString stateFile;
  int bulk = 0;
  // Starts at 1 because arguments() begins with the program's name. Each option takes its value
  // with ++i, so for "--port 9000 --bulk 50" the loop looks at index 1, then 3. A repeated --fault
  // adds to the list, while for the other options the last one wins.
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--port") && i + 1 < args.size())
      port = quint16(args[++i].toUInt());
    else if (args[i] == QLatin1String("--canned") && i + 1 < args.size())
      canned = args[++i];
    else if (args[i] == QLatin1String("--fault") && i + 1 < args.size())
      faults << args[++i];
    else if (args[i] == QLatin1String("--latency") && i + 1 < args.size())
      latencyMs = args[++i].toInt();
    else if (args[i] == QLatin1String("--state") && i + 1 < args.size())
      stateFile = args[++i];
    else if (args[i] == QLatin1String("--bulk") && i + 1 < args.size())
      bulk = args[++i].toInt();
    else {
      // Also reached by a known option that comes last without its value, since each branch
      // requires i + 1 < args.size().
      std::fprintf(stderr,
                   "usage: quaven_catalogue_server [--port N] [--canned DIR] [--latency MS]\n"
                   "                               [--bulk SONGS] [--state FILE]\n"
                   "                               [--fault KIND:TARGET]...\n"
                   "  Serves the loopback catalogue on 127.0.0.1:N (default 8787; 0 picks a\n"
                   "  free port). Start the app with\n"
                   "  QUAVEN_CATALOGUE_BASE_URL=http://127.0.0.1:N to use it. --latency\n"
                   "  delays every answer by MS milliseconds. --bulk lays a larger catalogue\n"
                   "  over the small one (SONGS files in the tracker collection, hundreds of\n"
                   "  artists, groups, albums and tags), so that every browser pages.\n"
                   "  Faults of the files: truncate:PATH empty:PATH short:PATH html:PATH\n"
                   "  bot:PATH 404:PATH stall-headers:PATH stall-body:PATH moved:SONG_ID\n"
                   "  Faults of the procedures (PROC, or * for all): ratelimit:PROC (every\n"
                   "  third call 429), reject:PROC (every fourth library row refused for now),\n"
                   "  drop:PROC (every third call applied, its answer dropped),\n"
                   "  slow:PROC[:MS] (answers MS late, 8000 by default).\n"
                   "  --state keeps accounts, playlists and sessions in FILE across restarts.\n"
                   "  A login code is written here, as the mail that would carry it.\n");
      return 2;
    }
  }
  CatalogueServer server;
  // toInt() gives 0 for text that is no number, so such a --bulk leaves the small data set as it
  // is.
  if (bulk > 0) server.data().addBulk(bulk);
  server.loginCode.clear();  // a random code per request, written to the log
  if (!stateFile.isEmpty() && !server.setStateFile(stateFile)) {
    std::fprintf(stderr, "[CatalogueServer] unreadable state file: %s\n", qPrintable(stateFile));
    return 1;
  }
  if (!canned.isEmpty()) server.loadCanned(canned);
  for (const QString& f : faults) {
    if (!server.setFault(f)) {
      std::fprintf(stderr, "[CatalogueServer] unknown fault: %s\n", qPrintable(f));
      return 2;
    }
  }
  server.setLatencyMs(latencyMs);
  if (!server.listen(port)) {
    std::fprintf(stderr, "[CatalogueServer] cannot listen on port %u\n", unsigned(port));
    return 1;
  }
  // Takes the address from baseUrl() once listening has succeeded: with --port 0 the variable port
  // still holds 0.
  std::fprintf(stderr, "[CatalogueServer] listening on %s (canned: %s)\n",
               qPrintable(server.baseUrl()), canned.isEmpty() ? "none" : qPrintable(canned));
  QObject::connect(&server, &QObject::destroyed, &app, &QCoreApplication::quit);
  return app.exec();
}
