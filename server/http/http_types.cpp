/*
 * Looks up headers in a request record and turns a reply record into HTTP/1.1 bytes. Lookup
 * compares names byte for byte, which works because the records hold them lower-cased and callers
 * pass lower-case names. serializeReply writes the status line, the reply's own headers, a
 * computed Content-Length and the body, in that order.
 */
#include "http/http_types.h"

namespace teq::server {

QByteArray HttpRequestData::header(const QByteArray& name) const
{
    // An empty result can also mean a header that is present with an empty value; hasHeader tells
    // the two apart.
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

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 300:
        return "Multiple Choices";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Request Entity Too Large";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        // Codes not listed get a phrase by range, so 202 reads "OK" and 418 reads "Error".
        return status < 400 ? "OK" : "Error";
    }
}

}  // namespace

QByteArray serializeReply(const HttpReply& reply, bool withBody)
{
    // In HTTP these two statuses end at the blank line, so neither length nor body is written even
    // if reply.body is filled.
    const bool noContent = reply.status == 204 || reply.status == 304;
    QByteArray wire = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) wire += name + ": " + value + "\r\n";
    // Computed here, so reply.headers must not hold a Content-Length of its own, or two would be
    // sent.
    if (!noContent) wire += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    wire += "\r\n";
    if (withBody && !noContent) wire += reply.body;
    return wire;
}

}  // namespace teq::server
