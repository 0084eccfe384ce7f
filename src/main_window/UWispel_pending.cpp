// Hooks of the start-up, close and menu paths whose units are not built yet.
// Every one of them does nothing yet: the buttons and menu items that call
// them do nothing when used, and no file is read or written by them.
#include "main_window/UWispel.h"

// The network tree: not loaded from or saved to "Wispel.nwk" yet; an
// existing file is left as it is.
void TfWispel::LoadNetworkTree() {}
void TfWispel::SaveNetworkTree() {}
// The network panel: its switches and splitters change nothing yet.
void TfWispel::ApplyNetPanelVisible(bool) {}
void TfWispel::ApplyMainPanelVisible(bool) {}
void TfWispel::spNetMoved() {}
void TfWispel::Splitter2Moved() {}
// The network scan: nothing is browsed yet.
void TfWispel::StartNetworkScan() {}
// Menu commands not built yet: name and address look-up, adding a tree node
// to the favourites.
void TfWispel::nDetectIPClick() {}
void TfWispel::nAddToFavClick() {}
// The settings dialog is not built yet.
void TfWispel::OpenSettings(int, int) {}
