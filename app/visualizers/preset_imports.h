#pragma once
// Copying the user's own presets into the library's "user" folder: files one by one, or a
// folder with the images beside its presets (the folder is one of the engine's texture
// folders). Copies are flat; a name already taken by another preset gets a number, so both
// are kept, while the same preset imported again replaces itself. Plain functions, any
// thread; PresetManager wraps them for the UI thread.

#include <QString>
#include <QStringList>

namespace preset_imports {

struct Outcome {
  int presets = 0;      // presets copied
  bool images = false;  // images copied along
};

// The ".milk" files among paths that exist. Throws std::runtime_error when a copy fails.
Outcome importFiles(const QString& userDir, const QStringList& paths);
// Every preset below dir and, only when there is one, every image below it; hidden files
// and links are left out. Nothing when dir is missing. Throws as importFiles.
Outcome importFolder(const QString& userDir, const QString& dir);

// The imported presets, absolute, ordered by path case folded.
QStringList listUserPresets(const QString& userDir);
// Deletes the presets that lie inside userDir; answers how many were deleted.
int deleteUserPresets(const QString& userDir, const QStringList& paths);

bool isImage(const QString& path);  // .jpg .jpeg .png .tga .bmp .dds, any case

}  // namespace preset_imports
