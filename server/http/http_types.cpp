#include "http/http_types.h"

namespace teq::server {

QByteArray HttpRequestData::header(const QByteArray& name) const
{
    QByteArray joined;
    for (const auto& [key, value] : headers) {
        if (key != name) continue;
        if (!joined.isEmpty()) joined += ", ";
        joined += value;
    }
    return joined;
}

bool HttpRequestData::hasHeader(const QByteArray& name) const
{
    for (const auto& header : headers)
        if (header.first == name) return true;
    return false;
}

}  // namespace teq::server
