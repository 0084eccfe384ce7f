// A network the GUI tests make up, for the scans of the forms they start.
#pragma once

#include "network/UNet.h"

// The network that never answers until the scan is aborted or the window
// is gone: the default of every GUI test.
TNetEnumerator QuietNetwork();
