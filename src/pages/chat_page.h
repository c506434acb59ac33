#pragma once

#include "models/message.h"
#include "models/profile.h"
#include "myWidgets/screen_scaffold.h"
#include "supabase/types.h"

#include <QHash>
#include <QSet>
#include <optional>
#include <qcoro/qcorotask.h>

class QPlainTextEdit;
class QStackedWidget;

namespace supabase {
class TableStream;
struct RowEdit;
}  // namespace supabase

namespace teq {

class ChatMessageList;

// The band under the conversation (`_MessageBar`): a growing text field and "Send".
class MessageBar : public QWidget {
    Q_OBJECT
public:
    MessageBar(QString myUserId, QWidget* parent = nullptr);

    QPlainTextEdit* textField() const { return _textController; }

protected:
    // Enter sends; Shift+Enter starts a new line.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> _submitMessage();
    void _fitHeight();

    QString _myUserId;
    QPlainTextEdit* _textController = nullptr;
};

// "Chat": the one conversation of all users, fed live from the `messages` table.
class ChatPage : public ScreenScaffold {
    Q_OBJECT
public:
    explicit ChatPage(QWidget* parent = nullptr);

    // One row of the feed as a message. A row that cannot be read gives none and a line in the
    // debug log, so that one bad row never hides the rest of the conversation.
    static std::optional<Message> messageOf(const supabase::Row& row, const QString& myUserId);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _showDelivery(const supabase::Row& rows);
    void _showEdits(const QList<supabase::RowEdit>& edits);
    void _showBody();
    void _needAuthor(const QString& profileId);
    void _retryFailedAuthors();
    QCoro::Task<> _loadProfileCache(QString profileId);
    void _openTab(int index);

    QString _myUserId;
    supabase::TableStream* _feed = nullptr;
    bool _delivered = false;  // the first list has arrived
    QHash<QString, Profile> _profileCache;
    QSet<QString> _profilesLoading;
    QSet<QString> _profilesFailed;  // tried again with the next delivery

    QStackedWidget* _body = nullptr;
    ChatMessageList* _list = nullptr;
    MessageBar* _messageBar = nullptr;
};

}  // namespace teq
