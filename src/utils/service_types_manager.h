#pragma once
// The shared store of the service catalogue (`services`).

#include "supabase/types.h"

#include <QObject>
#include <optional>
#include <qcoro/qcorotask.h>

namespace teq {

class ServiceTypesManager : public QObject {
    Q_OBJECT
public:
    explicit ServiceTypesManager(QObject* parent = nullptr);

    // Rows of the last completed fetch (an array), by service code.
    const supabase::Row& services() const { return m_services; }
    // True from the start of a fetch until its rows are stored; true before the first fetch.
    // A failed fetch leaves it set.
    bool isLoading() const { return m_isLoading; }

    QCoro::Task<> fetchServices();
    // No id inserts `row`; an id updates that service with it. Then fetches again.
    QCoro::Task<> addOrUpdateService(supabase::Row row, std::optional<qint64> id = std::nullopt);
    // Deletes one service, then fetches again.
    QCoro::Task<> deleteService(qint64 id);

signals:
    void changed();

private:
    supabase::Row m_services = supabase::Row::array();
    bool m_isLoading = true;
    quint64 m_latestFetch = 0;
};

}  // namespace teq
