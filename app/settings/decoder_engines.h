#pragma once
// The decoder engines and further components credited to the user, as constant tables: what
// the audio engine's family of decoders plays (name, licence, project, credits, description,
// file extensions) and the other components inside the application. Read by the About
// page's credits and the "Playable formats" page; nothing here decides what plays a file.
// Constant data; the texts are read on the GUI thread.

#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

class AppLocalizations;

// One engine or component of the credits page.
struct CreditEntry {
  QString name;
  QString licence;
  QString description;  // may be empty
  QString credits;
  QString url;  // the project's home, opened from the row
  bool inThisBuild = true;  // else listed as not available on this system
};

struct DecoderEngine {
  const char* name;
  const char* licence;
  const char* projectUrl;  // the project's public home, whether or not this build plays with it
  bool inThisBuild;        // a library of this build plays its formats
  const char* credits;     // its authors
  const char* description;    // stored in French: shown only where no text key exists
  const char* extensionText;  // lower case, no dot, separated by spaces, in stored order
  QString (AppLocalizations::*descriptionKey)() const;  // or null

  // The 42 engines, in the order both pages show them.
  static const std::vector<DecoderEngine>& all();
  // The description in the current language: the engine's text key, else its stored text.
  static QString descriptionOf(const DecoderEngine& engine, const AppLocalizations& t);

  QStringList extensions() const;  // stored order
  QString url() const;
};

struct BundledComponent {
  const char* name;
  const char* licence;
  const char* projectUrl;
  bool inThisBuild;
  const char* credits;

  static const std::vector<BundledComponent>& all();
  // Libraries this build uses that the table above does not name, credited after it.
  static const std::vector<BundledComponent>& alsoInThisBuild();
  QString url() const;
};

// The number of distinct extensions over all engines (computed once).
int totalFormatCount();

// The rows of the About page's credits, in the current language: every engine, then every
// component and the further libraries of this build.
QList<CreditEntry> engineCreditEntries();
QList<CreditEntry> componentCreditEntries();
