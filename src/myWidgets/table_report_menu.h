#pragma once
// The title-bar menu of a table screen ("tableMenuButton" opening "tableMenu"): "Export CSV…"
// saves what the table shows, "Print…" prints it with the screen's title, the range or filters
// in force and the totals. Ctrl+P prints as well.

#include "myWidgets/table_print.h"

#include <functional>

class QToolButton;

namespace teq {

class FilterChipRow;
class ScreenScaffold;
class RowTableView;

// `table` gives the table shown now (a screen with tabs may show several), `describe` what the
// page says above and below it.
QToolButton* addTableReportMenu(ScreenScaffold* screen, std::function<RowTableView*()> table,
                                std::function<TableReport()> describe);

// The same two actions on a report of the caller's own (the summaries).
QToolButton* addReportMenu(ScreenScaffold* screen, std::function<void()> exportCsv, std::function<void()> print);

// The filter chips shown and the search text, as a printed page names what it lists.
QString describedFilters(const FilterChipRow* chips, const QString& searchQuery);

// "<title> <yyyy-MM-dd>.csv" for today, with characters unfit for a file name left out.
QString suggestedCsvName(const QString& title);

}  // namespace teq
