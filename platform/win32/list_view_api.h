// The common controls' list view in report view, behind plain types, as window_api.h
// keeps <windows.h> away from our own names.
#pragma once

#include "platform/win32/window_api.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Win32 {
// Whole rows selected, as a table's are.
void SetUpListView(Window hList);
// Widths in dialog units of the list's dialog.
void SetListColumns(Window hList, const std::vector<std::string>& titles, const std::vector<int>& widths);
// Each row's texts, and the value it carries (its lParam).
void SetListRows(Window hList, const std::vector<std::vector<std::string>>& rows, const std::vector<std::intptr_t>& values);
int ListRowCount(Window hList);
std::intptr_t ListRowValue(Window hList, int nRow);
int SelectedListRow(Window hList);
void SelectListRow(Window hList, int nRow);
// Orders the rows by their values: before(a, b) says whether a comes first.
void SortListRows(Window hList, const std::function<bool(std::intptr_t, std::intptr_t)>& before);
// A WM_NOTIFY's lParam: the list whose column title was clicked, and the column; false for
// any other notification.
bool ListColumnClicked(std::intptr_t nNotify, Window& hList, int& nColumn);
} // namespace Win32
