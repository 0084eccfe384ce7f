// Steps of the start-up, close and menu paths whose work belongs to the
// history, hosts, composing, network and dialog units. Each does nothing
// until its unit fills it in.
#include "main_window/UWispel.h"

void TfWispel::LoadNetworkTree() {}           // the network tree
void TfWispel::SaveNetworkTree() {}           // the network tree
void TfWispel::ApplyNetPanelVisible(bool) {}  // the network panel
void TfWispel::ApplyMainPanelVisible(bool) {} // the network panel
void TfWispel::spNetMoved() {}                // the network panel
void TfWispel::Splitter2Moved() {}            // the network panel
void TfWispel::StartNetworkScan() {}          // the network scan
void TfWispel::nDetectIPClick() {}            // name and address look-up
void TfWispel::nAddToFavClick() {}            // the favourites
void TfWispel::OpenSettings(int, int) {}      // the settings dialog
void TfWispel::sbAboutClick() {}              // the About box
void TfWispel::sbtHelpClick() {}              // the help file
