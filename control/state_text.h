// The state folder's text files write their records one way: a line of fields apart by
// single spaces, each byte of a text field outside '!' to '~', and '%' itself, as %XX, so
// no value can end a field or a line; and a file that is not such a text is set aside.
#pragma once

#include "platform/string.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace StateText {
void AppendField(std::string& line, const std::string& value);
void AppendNumber(std::string& line, std::int64_t nValue);
// -1 for no hex digit.
int HexValue(char ch);
// False when the field holds a byte a field never holds or a broken %XX.
bool ReadField(const std::string& field, std::string& value);
// Digits alone, at most nLargest.
bool ReadNumber(const std::string& field, std::int64_t nLargest, std::int64_t& nValue);
std::vector<std::string> SplitFields(const std::string& line);
// Renames the file (a link itself, never its target) NAME.damaged-YYYYMMDDTHHMMSSZ, with
// nNow in UTC and -2, -3... when that name is taken; the new path, or empty when the
// rename failed.
std::filesystem::path SetAside(const std::filesystem::path& path, std::int64_t nNow);
// The lock file beside a state file: NAME.lock.
std::filesystem::path LockPath(const std::filesystem::path& path);
// A path as a line shows it, in UTF-8 as every line is.
CString PathText(const std::filesystem::path& path);
} // namespace StateText
