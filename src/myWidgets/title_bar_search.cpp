/*
 * Swaps a screen's title for a search field and picks the rows whose note holds the query. The
 * query is kept apart from the field's text: a change of text is copied into it, but it can also
 * be emptied alone. The toggle, and Enter or an outside press with an empty field, end in
 * setShown, which switches the title, redraws the toggle and emits the change. An event filter on
 * the whole application notices the outside presses.
 */
#include "myWidgets/title_bar_search.h"

#include "myWidgets/icons.h"
#include "myWidgets/list_shortcuts.h"
#include "myWidgets/screen_scaffold.h"
#include "utils/rows.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>

namespace teq {

namespace {

// isAncestorOf is false for the widget itself, hence the separate comparison.
bool isWithin(const QWidget* target, const QWidget* area)
{
    return target == area || area->isAncestorOf(target);
}

}  // namespace

TitleBarSearch::TitleBarSearch(ScreenScaffold& screen, QWidget* title, const QString& fieldStyleSheet)
    : QObject(&screen), m_screen(&screen)
{
    m_title = new QStackedWidget();
    m_title->setObjectName(QStringLiteral("titleStack"));
    // The title must be added before the field: setShown picks page 0 for the title and page 1 for
    // the field.
    m_title->addWidget(title);
    m_field = new QLineEdit();
    m_field->setObjectName(QStringLiteral("searchField"));
    m_field->setPlaceholderText(QStringLiteral("Search by note..."));
    m_field->setAccessibleName(QStringLiteral("Search by note"));
    m_field->setFrame(false);
    m_field->setStyleSheet(fieldStyleSheet);
    m_title->addWidget(m_field);
    screen.setTitleWidget(m_title);
    // textChanged also fires when code clears the field, so the query follows that too.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_query = text;
        emit changed();
    });
    connect(m_field, &QLineEdit::returnPressed, this, &TitleBarSearch::finishInput);

    // Icon, tooltip and accessible name stay empty until setShown(false) below fills them, so the
    // toggle must exist before that call.
    m_toggle = screen.addAction(QIcon(), QString(), QStringLiteral("searchToggleButton"));
    connect(m_toggle, &QToolButton::clicked, this, &TitleBarSearch::flip);
    setShown(false);
    // A press on another widget never reaches the field, so only a filter on the application sees
    // it.
    qApp->installEventFilter(this);
}

TitleBarSearch::~TitleBarSearch()
{
    qApp->removeEventFilter(this);
}

std::vector<supabase::Row> TitleBarSearch::matching(const supabase::Row& entries) const
{
    std::vector<supabase::Row> listed;
    for (const std::size_t position : matchingPositions(entries)) listed.push_back(entries[position]);
    return listed;
}

std::vector<std::size_t> TitleBarSearch::matchingPositions(const supabase::Row& entries) const
{
    // With the query "Gym" and the notes "gym visit", none and "Home", only position 0 is
    // answered.
    const QString query = m_query.toLower();
    std::vector<std::size_t> positions;
    if (!entries.is_array()) return positions;
    positions.reserve(entries.size());
    for (std::size_t position = 0; position < entries.size(); ++position) {
        const supabase::Row& entry = entries[position];
        if (query.isEmpty() || (hasValue(entry, "note") && textOf(entry, "note").toLower().contains(query)))
            positions.push_back(position);
    }
    return positions;
}

void TitleBarSearch::close(bool clearField)
{
    // Emptied first: a cleared field reports its change while the query is still the old one.
    m_query.clear();
    // Clearing a field that held text emits changed() while the search still counts as shown;
    // setShown then emits it again. Listeners must cope with both.
    if (clearField) m_field->clear();
    setShown(false);
}

void TitleBarSearch::setShown(bool shown)
{
    m_shown = shown;
    m_title->setCurrentIndex(shown ? 1 : 0);
    updateToggle();
    if (shown) m_field->setFocus();
    emit changed();
}

void TitleBarSearch::updateToggle()
{
    const QColor color = m_screen ? m_screen->titleForeground() : QColor(Qt::black);
    m_toggle->setIcon(teqIcon(m_shown ? IconName::Cancel : IconName::Search, color));
    const QString openText = QStringLiteral("Search Note Contents");
    m_toggle->setToolTip(m_shown                    ? QStringLiteral("Cancel Search")
                         : m_openShortcut.isEmpty() ? openText
                                                    : withShortcut(openText, m_openShortcut));
    m_toggle->setAccessibleName(m_toggle->toolTip());
}

void TitleBarSearch::open()
{
    if (!m_shown) setShown(true);
    // setShown has no effect here when the search is already open, so the focus is asked for
    // again. Selecting the text lets the next key replace the old search.
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

void TitleBarSearch::setOpenShortcut(const QKeySequence& keys)
{
    m_openShortcut = keys;
    updateToggle();
}

void TitleBarSearch::flip()
{
    if (m_shown) {
        m_query.clear();
        m_field->clear();
    }
    setShown(!m_shown);
}

void TitleBarSearch::finishInput()
{
    // With text typed, Enter only gives up the focus, and the filtered list stays.
    if (m_field->text().isEmpty())
        close(false);
    else
        m_field->clearFocus();
}

bool TitleBarSearch::eventFilter(QObject* watched, QEvent* event)
{
    // A press outside the field takes the focus from it and, with nothing typed, leaves the
    // search. The toggle handles its own press.
    if (m_shown && m_screen && event->type() == QEvent::MouseButtonPress) {
        // The filter also sees objects that are not widgets; the cast drops them. Presses in other
        // windows, such as a dialog, leave the search as it is.
        auto* target = qobject_cast<QWidget*>(watched);
        if (target && target->window() == m_screen->window() && !isWithin(target, m_field)
            && !isWithin(target, m_toggle)) {
            m_field->clearFocus();
            if (m_field->text().isEmpty()) close(false);
        }
    }
    // The press is not consumed, so the widget under the pointer still gets it.
    return QObject::eventFilter(watched, event);
}

}  // namespace teq
