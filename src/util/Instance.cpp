#include "util/Instance.h"

UINT ActivationMessage = 0;
