// The program's resources: the two dialog templates, the window-menu string and
// the application icon.
#pragma once

#include "platform/resources.h"

const CResourceModule& AppResources();
