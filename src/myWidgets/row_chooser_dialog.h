#pragma once
// A dialog that picks one row map out of a list loaded by its subclass: a spinner until the rows
// arrive, then a search field (with a search icon) over the list of rows whose name contains the
// search text, case ignored. A tap on a line closes it with that row; "Cancel" with nothing.

#include "supabase/types.h"

#include <QDialog>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>
#include <vector>

class QListWidget;
class QStackedWidget;

namespace teq {

class TextField;

class RowChooserDialog : public QDialog {
    Q_OBJECT
public:
    using LabelOf = std::function<QString(const supabase::Row&)>;

    // `nameKey`: the field the search looks in; `labelOf`: the text of a row's line.
    RowChooserDialog(QWidget* parent, const QString& title, const QString& searchLabel, std::string nameKey,
                     LabelOf labelOf);

    const std::optional<supabase::Row>& chosenRow() const { return m_chosen; }
    bool isLoading() const { return m_loading; }

protected:
    // Opens `dialog` and waits: the chosen row, or nothing on Cancel or when it went away.
    static QCoro::Task<std::optional<supabase::Row>> choose(RowChooserDialog* dialog);

    // The rows have arrived: ends the spinner and lists them.
    void showRows(supabase::Row rows);

    QStackedWidget* content() const { return m_pages; }
    TextField* searchField() const { return m_searchField; }
    QListWidget* list() const { return m_list; }

private:
    void showMatchingRows();
    void chooseLine(int line);

    std::string m_nameKey;
    LabelOf m_labelOf;
    supabase::Row m_rows = supabase::Row::array();
    std::vector<int> m_shownIndexes;  // positions in m_rows of the listed rows
    bool m_loading = true;
    std::optional<supabase::Row> m_chosen;

    QStackedWidget* m_pages = nullptr;
    TextField* m_searchField = nullptr;
    QListWidget* m_list = nullptr;
};

}  // namespace teq
