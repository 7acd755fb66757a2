// The in-memory list view, put through the steps every front end's list view takes
// (the Qt and Win32 ones in their window tests).
#include "tests/platform/list_view_cases.h"

namespace {
TEST(MemoryListViewTest, SortsSelectsAndTakesNewRowsAsEveryFrontEndsList)
{
    CMemoryListView list;
    ExpectListViewBehaviour(list);
}

// A click keeps the selection on its row, wherever the row moves.
TEST(MemoryListViewTest, TheSelectionFollowsItsRowThroughASort)
{
    CMemoryListView list;
    list.SetRows({{{{"2", 2}}, 0}, {{{"1", 1}}, 1}});
    list.SelectRow(0);
    list.ClickColumn(0);
    EXPECT_EQ(list.GetSelectedRow(), 1);
    EXPECT_EQ(list.GetRows()[1].nData, 0);
    list.SelectRow(5);
    EXPECT_EQ(list.GetSelectedRow(), -1);
}
} // namespace
