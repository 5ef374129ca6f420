#pragma once
// The slicer hands unsaved G-code over as "temp_*.gco" files in its own data folder; the host deletes them
// once no panel needs them.
#include <QString>

// The slicer's data folder: "Stratel/" beside the host's own data folder, ending with "/".
QString slicerDataFolder();
// The text without its last character when that is '/'; one slash at most goes.
QString stripTrailingSlash(const QString &path);
// Whether the path names one of the slicer's temporary G-code files: once made absolute and cleaned, it
// lies directly in slicerDataFolder(), its name begins "temp_" and ends ".gco" (both without regard to case).
bool isTempGCode(const QString &path);
// Deletes the file when it is a temporary G-code file; nothing otherwise.
void removeTempIfTemp(const QString &path);
// Deletes every temporary G-code file in the slicer's data folder; failures are skipped.
void removeTempGCodes();
