// Hooks of the start-up, close and menu paths whose units are not built yet.
// Every one of them does nothing yet: the buttons and menu items that call
// them do nothing when used, and no file is read or written by them.
#include "main_window/UWispel.h"

// The settings dialog is not built yet.
void TfWispel::OpenSettings(int, int) {}
