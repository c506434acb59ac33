#pragma once
// How much of an authorization is used: the hours of the client's sessions of its service, or for
// the mileage service the miles driven with the client in any session, within its dates.

#include <QDate>
#include <QDateTime>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <qcoro/qcorotask.h>

namespace teq {

// The service measured in miles instead of hours.
inline constexpr qint64 kMileageServiceId = 12;

// auth_start or auth_stop of an authorization row: none when null or unreadable.
std::optional<QDateTime> authorizationDate(const nlohmann::ordered_json& authorization, std::string_view key);

// An authorization's stop is its last day; its sessions count until the next midnight.
QDateTime endOfLastDay(const QDateTime& authStop);

// Days whose sessions alone are counted (by the day a session starts), for a report of a period;
// an invalid date leaves that side open.
struct StartDays {
    QDate first;
    QDate last;
};

// Whole minutes of each session / 60, over the client's sessions of `serviceId` that start at or
// after `authStart` and end before the end of `authStop`'s day (each bound only when given).
QCoro::Task<double> fetchHoursUsed(qint64 clientId, qint64 serviceId, std::optional<QDateTime> authStart,
                                   std::optional<QDateTime> authStop, std::optional<StartDays> within = {});
// miles_w_client over the client's sessions of any service that start within the bounds.
QCoro::Task<double> fetchMilesUsed(qint64 clientId, std::optional<QDateTime> authStart,
                                   std::optional<QDateTime> authStop, std::optional<StartDays> within = {});
// Miles for the mileage service, hours for any other.
QCoro::Task<double> fetchAuthorizationUsage(qint64 clientId, qint64 serviceId, std::optional<QDateTime> authStart,
                                            std::optional<QDateTime> authStop, std::optional<StartDays> within = {});

}  // namespace teq
