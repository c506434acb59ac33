/*
 * Shows the goals text of one client, with a button to write it that appears from a certain badge
 * level on. load() puts up the spinner and starts a numbered read of the client_goals table; the
 * newest read stores its text and brings the page back. Editing goes through GoalsEntryForm, and a
 * successful save leads to another load(), so the text shown comes from the database and not from
 * the form. State changes go through _redraw(), which derives the widgets from the fields.
 */
#include "myWidgets/client_goals_section.h"

#include "myWidgets/goals_entry_form.h"
#include "myWidgets/icons.h"
#include "myWidgets/notices.h"
#include "myWidgets/spinner.h"
#include "supabase/supabase_client.h"
#include "utils/async.h"
#include "utils/constants.h"
#include "utils/debug_log.h"
#include "utils/rows.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace teq {

using supabase::Row;

namespace {

// Lowest badge level that gets the edit button: level 2 sees only the text, level 3 the button
// too.
constexpr int kFirstEditingLevel = 3;
constexpr int kSavedNoticeMs = 4000;

}  // namespace

ClientGoalsSection::ClientGoalsSection(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("clientGoalsSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _pages = new QStackedWidget(this);
    _pages->setObjectName(QStringLiteral("goalsPages"));
    // The spinner has to be added first: _redraw() picks index 0 while loading and index 1, the
    // page built below, otherwise.
    _pages->addWidget(Spinner::centered(_pages));

    auto* shown = new QWidget(_pages);
    auto* shownLayout = new QVBoxLayout(shown);
    _editButton = new QPushButton(teqIcon(IconName::Flag, Qt::white), QString(), shown);
    _editButton->setObjectName(QStringLiteral("editGoalsButton"));
    _editButton->setAutoDefault(false);
    connect(_editButton, &QPushButton::clicked, this,
            [this] { launch(_editGoals(), QStringLiteral("Editing goals")); });
    shownLayout->addWidget(_editButton, 0, Qt::AlignLeft);

    auto* scroll = new QScrollArea(shown);
    scroll->setAccessibleName(QStringLiteral("Goals"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, #goalsContent { background: white; color: black; }"));
    _contentLabel = new QLabel(scroll);
    _contentLabel->setObjectName(QStringLiteral("goalsContent"));
    _contentLabel->setWordWrap(true);
    _contentLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    _contentLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _contentLabel->setMargin(8);
    scroll->setWidget(_contentLabel);
    shownLayout->addWidget(scroll, 1);
    _pages->addWidget(shown);
    layout->addWidget(_pages);
    _redraw();
}

void ClientGoalsSection::load(qint64 clientId)
{
    _clientId = clientId;
    _loading = true;
    _redraw();
    // The number is raised before the read starts, which makes answers still on their way
    // outdated.
    launch(_read(clientId, ++_latestRequest), QStringLiteral("Reading client goals"));
}

void ClientGoalsSection::setBadgeLevel(int level)
{
    _badgeLevel = level;
    _redraw();
}

QCoro::Task<> ClientGoalsSection::_read(qint64 clientId, quint64 request)
{
    QPointer<ClientGoalsSection> self(this);
    QString content;
    try {
        const std::optional<Row> row = co_await supabase()
                                           .from(QStringLiteral("client_goals"))
                                           .select(QStringLiteral("content"))
                                           .eq(QStringLiteral("client_id"), clientId)
                                           .maybeSingle();
        if (row) content = textOf(*row, "content");
    } catch (const std::exception& error) {
        // Shown as a client without goals.
        debugLog(QStringLiteral("Error reading client goals: ") + errorText(error));
    }
    // With request 1 for one client and 2 for the next, a late answer 1 stops here and the spinner
    // stays until answer 2.
    if (!self || request != _latestRequest) co_return;
    _content = content;
    _loading = false;
    _redraw();
}

QCoro::Task<> ClientGoalsSection::_editGoals()
{
    // load() leaves the previous client's text in _content until the answer arrives, so editing
    // then could put it under the new client's id.
    if (!_clientId || _loading) co_return;
    QPointer<ClientGoalsSection> self(this);
    const qint64 clientId = *_clientId;
    const std::optional<QString> saved = co_await GoalsEntryForm::ask(window(), clientId, _content);
    if (!self || !saved) co_return;
    showBottomNotice(this, QStringLiteral("Client goals saved successfully."), NoticeKind::Plain, kSavedNoticeMs);
    // Another client may have been loaded while the form was open; its display is then left alone.
    if (_clientId == clientId) load(clientId);
}

void ClientGoalsSection::_redraw()
{
    _pages->setCurrentIndex(_loading ? 0 : 1);
    _editButton->setVisible(_badgeLevel >= kFirstEditingLevel);
    _editButton->setText(_content.isEmpty() ? QStringLiteral("Create Goals") : QStringLiteral("Edit Goals"));
    _contentLabel->setText(_content.isEmpty() ? QStringLiteral("No goals defined for this client.") : _content);
}

}  // namespace teq
