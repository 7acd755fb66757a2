// A dialog template of ours as the DLGTEMPLATEEX bytes that Windows builds a dialog
// from, so every control is the system's own at the template's dialog units, styles
// and order (which is also the tab order).
#pragma once

#include "platform/resources.h"

#include <cstdint>
#include <vector>

// With bWithItems false only the dialog itself: enough to learn its font's base units.
std::vector<std::uint8_t> BuildDialogTemplateEx(const CDialogTemplate& dialogTemplate, bool bWithItems = true);
