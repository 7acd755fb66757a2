// What every front end's list view does, as one run of steps any of them is put through:
// rows as given, a click on a column's title sorting by keys or by text, the other way
// round on the next click, ties kept in order, the selection, and new rows under the sort.
#pragma once

#include "platform/list_view.h"

#include <gtest/gtest.h>

#include <vector>

inline std::vector<std::intptr_t> RowData(const CListViewControl& list)
{
    std::vector<std::intptr_t> data;
    for (const CListRow& row : list.GetRows())
        data.push_back(row.nData);
    return data;
}

inline void ExpectListViewBehaviour(CListViewControl& list)
{
    list.SetColumns({{"Public Port", 40}, {"Protocol", 30}, {"Description", 80}});
    // Ports sort as numbers, where their texts would put 25565 before 443.
    const std::vector<CListRow> rows{
        {{{"8080", 8080}, {"TCP"}, {"web"}}, 10},
        {{{"443", 443}, {"TCP"}, {"Zeta"}}, 11},
        {{{"25565", 25565}, {"UDP"}, {"alpha"}}, 12},
        // No key: it sorts by its text, which comes before the digits.
        {{{"-"}, {"UDP"}, {"web"}}, 13},
    };
    list.SetRows(rows);
    EXPECT_EQ(list.GetRows(), rows);
    EXPECT_EQ(list.GetSelectedRow(), -1);

    list.SelectRow(1);
    EXPECT_EQ(list.GetSelectedRow(), 1);

    const struct {
        int nColumn;
        std::vector<std::intptr_t> order;
    } clicks[] = {
        {0, {13, 11, 10, 12}},
        {0, {12, 10, 11, 13}},
        // Case-blind, ties in the order they stood.
        {2, {12, 10, 13, 11}},
        {2, {11, 10, 13, 12}},
        {1, {11, 10, 13, 12}},
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.nColumn);
        list.ClickColumn(click.nColumn);
        EXPECT_EQ(RowData(list), click.order);
    }

    // New rows come in under the sort last clicked, none selected.
    list.SetRows({rows[2], rows[0]});
    EXPECT_EQ(RowData(list), (std::vector<std::intptr_t>{10, 12}));
    EXPECT_EQ(list.GetSelectedRow(), -1);
    list.SetRows({});
    EXPECT_TRUE(list.GetRows().empty());
}
