#pragma once
// "Authorizations needing attention": the current authorizations of the signed-in user's clients
// that the forecast sees running out before their stop date or leaving much unused; each opens
// the authorization progress at its client.

#include "myWidgets/card.h"
#include "utils/rows.h"

#include <QDateTime>
#include <qcoro/qcorotask.h>

class QStackedWidget;
class QVBoxLayout;
class QLabel;

namespace teq {

class AuthorizationsAttentionCard : public Card {
    Q_OBJECT
public:
    explicit AuthorizationsAttentionCard(QWidget* parent = nullptr);

    // Reads the clients, their authorizations and the sessions those count (three requests).
    QCoro::Task<> reload();

    // One listed authorization.
    struct Entry {
        qint64 clientId = 0;
        QString clientName;
        QString serviceName;
        QString paNumber;
        QString summary;
        QString method;
    };
    const QList<Entry>& entries() const { return _entries; }
    bool isLoaded() const { return _loaded; }

    // The entries of `authorizations` (rows with client_id and the embedded services(name)) that
    // need attention at `now`, by client name and service; `clients` maps ids to names.
    static QList<Entry> entriesOf(const QHash<qint64, QString>& clients, const Row& authorizations, const Row& sessions,
                                  const QDateTime& now);

private:
    void _show();
    void _showError(const QString& message);

    QList<Entry> _entries;
    bool _loaded = false;
    quint64 _generation = 0;
    QStackedWidget* _pages = nullptr;
    QVBoxLayout* _list = nullptr;
    QLabel* _error = nullptr;
};

}  // namespace teq
