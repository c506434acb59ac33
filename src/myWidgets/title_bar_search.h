#pragma once
// The note search of a list screen: a title-bar toggle that swaps the screen's title for a
// search field, and the focus rules of that field.

#include "supabase/types.h"

#include <QObject>
#include <QKeySequence>
#include <QPointer>
#include <QString>

class QLineEdit;
class QStackedWidget;
class QToolButton;
class QWidget;

namespace teq {

class ScreenScaffold;

class TitleBarSearch : public QObject {
    Q_OBJECT
public:
    // Makes `title` and the search field (hint "Search by note...", styled by `fieldStyleSheet`)
    // the title of `screen`, and adds the toggle to its actions in the title bar's colours.
    TitleBarSearch(ScreenScaffold& screen, QWidget* title, const QString& fieldStyleSheet);
    ~TitleBarSearch() override;

    bool isShown() const { return m_shown; }
    // The text the notes are searched for; empty lists every row.
    const QString& query() const { return m_query; }
    // The entries whose note contains the query, ignoring case, in their order. An empty query
    // lists every entry; any other never lists an entry without a note.
    std::vector<supabase::Row> matching(const supabase::Row& entries) const;
    // The same entries as positions in `entries`, for lists too long to copy.
    std::vector<std::size_t> matchingPositions(const supabase::Row& entries) const;

    QLineEdit* field() const { return m_field; }
    QToolButton* toggle() const { return m_toggle; }

    // Leaves the search with an empty query; the field keeps its text unless `clearField`.
    void close(bool clearField);
    // Shows the search if hidden and puts the focus in its field, its text selected.
    void open();
    // The keys that open the search, named in the toggle's tooltip while the search is hidden.
    void setOpenShortcut(const QKeySequence& keys);

signals:
    // The query or the visibility changed.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setShown(bool shown);
    void updateToggle();
    void flip();
    void finishInput();

    QPointer<ScreenScaffold> m_screen;
    QStackedWidget* m_title = nullptr;
    QLineEdit* m_field = nullptr;
    QToolButton* m_toggle = nullptr;
    QKeySequence m_openShortcut;
    bool m_shown = false;
    QString m_query;
};

}  // namespace teq
