#pragma once
// Removing a folder of ours with everything in it, for the one-time data reset. A link
// standing where the folder should be is removed itself, never followed: what it points
// to is not ours. Any thread; plain file-system calls.

#include <QString>

// Throws std::runtime_error when something stays behind; a missing path is not an error.
void removeFolderTree(const QString& path);
