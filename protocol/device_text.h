// How a value taken from a device is shown in the log: the device chooses every byte,
// so none may start a line, drive a terminal or fill the memory of the log.
#pragma once

#include "protocol/mapping_entry.h"
#include "platform/string.h"

// Each value shows at most this many bytes, then "...".
inline constexpr int kMaxShownValueBytes = 1024;

// Control bytes (below 0x20, and 0x7F) become '?'; a longer value is cut with "..." after it.
CString ShownDeviceText(const CString& text);

// Every value of the entry as ShownDeviceText shows it.
PortMappingEntry ShownEntry(const PortMappingEntry& entry);
