// Our byte strings as Windows' UTF-16 and back. Text that is valid UTF-8 is read as
// UTF-8; any other byte string (a router may send Latin-1) is read a byte a character,
// so that nothing the user should see is dropped.
#pragma once

#include <string>

std::wstring WidenText(const std::string& text);
std::string NarrowText(const std::wstring& text);
