// Helpers shared by the program's forms.
#pragma once

#include <QString>

// The value name of the program's autostart entry.
inline const QString AutoStartValueName = QStringLiteral("Wispel for all Windows");

// Read mode (write false): whether the value exists with non-empty text.
// Write mode: writes the value with exePath when enable is set, deletes it
// otherwise, and returns true; a refused change throws
// vcl::ERegistryException and leaves the entry as it was.
bool AutoStartEntry(const QString& valueName, const QString& exePath, bool enable, bool write);
