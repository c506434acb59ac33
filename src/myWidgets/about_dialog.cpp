/*
 * Builds the help and about dialog as one scrolling page above a fixed row of buttons. The
 * constructor gathers the page from small helpers: heading() for section titles and table() for
 * pairs of name and text, with libraries() and keyboardShortcuts() as two of its sources. The
 * finished page goes to scrolledToFit(), which measures it, so it has to be filled before that
 * call. changeConnection() runs as a coroutine from a button, opens a second dialog and reports a
 * saved change in m_status.
 */
#include "myWidgets/about_dialog.h"

#include "myWidgets/connection_dialog.h"
#include "myWidgets/dialog_buttons.h"
#include "myWidgets/open_dialog.h"
#include "utils/async.h"
#include "utils/settings.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace teq {

namespace {

QLabel* heading(const QString& text)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px; color: black; margin-top: 8px;"));
    return label;
}

QLabel* selectable(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    // Selectable so that a path or a version can be copied out.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setStyleSheet(QStringLiteral("color: black;"));
    return label;
}

// Two columns: a name, then its text.
QGridLayout* table(const QList<std::pair<QString, QString>>& rows)
{
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(4);
    int row = 0;
    for (const auto& [name, text] : rows) {
        auto* key = selectable(name);
        // Names stay on one line, so the first column is as wide as the longest of them. The texts
        // wrap in the second column, which gets the spare width through the stretch below.
        key->setWordWrap(false);
        grid->addWidget(key, row, 0, Qt::AlignTop);
        grid->addWidget(selectable(text), row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    return grid;
}

// The page in a scroll area as tall as it is, as far as the screen allows: on a small screen, or
// a large scale factor, it scrolls rather than squeezing its lines over each other.
QScrollArea* scrolledToFit(QWidget* page, QWidget* dialog)
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("aboutPage"));
    scroll->setAccessibleName(QStringLiteral("About TEQ"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(page);
    // Wrapped lines make the page's own size hint taller than it is at its width.
    const int width = page->sizeHint().width();
    const int height = page->hasHeightForWidth() ? page->heightForWidth(width) : page->sizeHint().height();
    const QScreen* screen = dialog->screen();
    // Four fifths of the usable screen height leaves room for the buttons and the title bar: with
    // 1000 pixels usable, a page of 900 gets 800 and scrolls, while one of 600 gets its 600.
    // Without a screen the page gets its full height.
    const int room = screen ? screen->availableGeometry().height() * 4 / 5 : height;
    scroll->setMinimumSize(width, std::min(height, room));
    return scroll;
}

// Qt reports the version loaded at run time, nlohmann/json the one compiled in; QCoro's is typed
// here by hand and has to be changed along with the dependency.
QList<std::pair<QString, QString>> libraries()
{
    return {
        {QStringLiteral("Qt %1").arg(QString::fromLatin1(qVersion())), QStringLiteral("LGPL-3.0-only")},
        {QStringLiteral("QCoro 0.8"), QStringLiteral("MIT")},
        {QStringLiteral("nlohmann/json %1.%2.%3")
             .arg(NLOHMANN_JSON_VERSION_MAJOR)
             .arg(NLOHMANN_JSON_VERSION_MINOR)
             .arg(NLOHMANN_JSON_VERSION_PATCH),
         QStringLiteral("MIT")},
    };
}

}  // namespace

// Text for the help page only: no key is bound here, so a change to a shortcut has to be made in
// this list as well.
QList<std::pair<QString, QString>> keyboardShortcuts()
{
    return {
        {QStringLiteral("F1"), QStringLiteral("This help")},
        {QStringLiteral("Ctrl+W, Alt+Left"), QStringLiteral("Back, as the back arrow")},
        {QStringLiteral("Ctrl+Q"), QStringLiteral("Quit TEQ (asks first when a form holds typed input)")},
        {QStringLiteral("F5"), QStringLiteral("Load the screen again")},
        {QStringLiteral("Ctrl+N"), QStringLiteral("Add an entry (entry lists)")},
        {QStringLiteral("Ctrl+F"), QStringLiteral("Search the notes (entry lists)")},
        {QStringLiteral("Enter"),
         QStringLiteral("Sign in, register, send a chat message, the dialog's default button")},
        {QStringLiteral("Shift+Enter"), QStringLiteral("A new line in a chat message")},
        {QStringLiteral("Escape"), QStringLiteral("Cancel a dialog")},
        {QStringLiteral("Alt+letter"), QStringLiteral("The button or field whose underlined letter it is")},
        {QStringLiteral("Enter, Space"), QStringLiteral("Open a table's current row")},
        {QStringLiteral("Ctrl+C"), QStringLiteral("Copy a table's selected rows")},
        {QStringLiteral("Ctrl+P"), QStringLiteral("Print a table")},
    };
}

AboutDialog::AboutDialog(QUrl backend, QWidget* parent) : QDialog(parent), m_backend(std::move(backend))
{
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QStringLiteral("About TEQ"));
    setMinimumWidth(560);

    // The compiler joins the two literals, so TEQ_VERSION must be defined as a quoted string.
    auto* title = new QLabel(QStringLiteral("TEQ " TEQ_VERSION));
    title->setObjectName(QStringLiteral("aboutVersion"));
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 20px; color: black;"));
    auto* what = selectable(QStringLiteral("Service sessions, office work, drive time and team chat of the agency."));

    const QString files = QDir::toNativeSeparators(configFilePath());
    // The backend goes through toDisplayString(), which leaves out a password held in the URL; the
    // paths get the platform's own separators.
    auto* where = table({
        {QStringLiteral("Backend"), m_backend.toDisplayString(QUrl::StripTrailingSlash)},
        {QStringLiteral("Settings"),
         QStringLiteral("%1, then %2").arg(files, QDir::toNativeSeparators(systemConfigFilePath()))},
        {QStringLiteral("Kept sign-in"), QDir::toNativeSeparators(sessionFilePath())},
        {QStringLiteral("Debug log"), QDir::toNativeSeparators(debugLogFilePath())},
    });

    // The mnemonics differ, Alt+C here and Alt+L for Close, so each reaches its button directly.
    auto* connection = dialogTextButton(QStringLiteral("&Connection…"), QStringLiteral("changeConnectionButton"));
    auto* close = dialogTextButton(QStringLiteral("C&lose"), QStringLiteral("closeAboutButton"));
    close->setDefault(true);
    connect(connection, &QPushButton::clicked, this,
            [this] { launch(changeConnection(), QStringLiteral("Changing the backend")); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 0);
    column->setSpacing(6);
    column->addWidget(title);
    column->addWidget(what);
    column->addWidget(heading(QStringLiteral("Where things are")));
    column->addLayout(where);
    column->addWidget(heading(QStringLiteral("Keyboard")));
    column->addLayout(table(keyboardShortcuts()));
    column->addWidget(heading(QStringLiteral("Libraries")));
    column->addLayout(table(libraries()));
    // Created empty and hidden, so it takes no room in the page until changeConnection() has
    // something to report.
    m_status = selectable(QString());
    m_status->setObjectName(QStringLiteral("aboutStatus"));
    m_status->hide();
    column->addSpacing(8);
    column->addWidget(m_status);
    column->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 24, 16);
    layout->addWidget(scrolledToFit(content, this));
    layout->addLayout(dialogButtonRow({connection, close}));
    close->setFocus();
}

// The new backend is written for the next start; this run keeps the one it signed in to.
QCoro::Task<> AboutDialog::changeConnection()
{
    // This dialog may be destroyed while the coroutine waits; the pointer then turns null and no
    // member is touched.
    QPointer<AboutDialog> self(this);
    auto* dialog = new ConnectionDialog(QString(), m_backend.toString(), QString(), configFilePath(), this);
    // The dialog deletes itself on closing, so after the await only the result is used, not the
    // pointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const int result = co_await openDialog(dialog);
    if (!self || result != QDialog::Accepted) co_return;
    m_status->setText(QStringLiteral("Saved. TEQ uses the new backend from its next start."));
    m_status->show();
}

}  // namespace teq
