#pragma once
// What one client may cost the server before anyone checked who it is: sizes, times and
// counts enforced in front of the HTTP parser and on the realtime socket.

#include <QString>
#include <QtGlobal>

namespace teq::server {

struct HttpLimits {
    // Long enough for filters listing a few hundred ids.
    qsizetype maxRequestLineBytes = 32 * 1024;
    qsizetype maxHeaderBytes = 64 * 1024;  // request line and headers together
    qsizetype maxBodyBytes = 10 * 1024 * 1024;
    int headerTimeoutMs = 10'000;  // from the first byte of a request to its blank line
    int bodyTimeoutMs = 60'000;  // from the end of the head to the end of the body
    int minBodyBytesPerSecond = 1024;  // a body's average pace, once it had a few seconds
    int idleTimeoutMs = 75'000;  // a connection with no traffic either way
    int maxConnections = 1000;  // open sockets, websockets included
    // Room for a whole office behind one address (every desktop holds a websocket and a few
    // HTTP connections), yet half of the whole, so that one address cannot take them all.
    int maxConnectionsPerAddress = 500;
    // The official clients send a heartbeat every 25-30 s; a socket silent for longer is gone.
    int webSocketIdleMs = 60'000;
    qint64 maxWebSocketMessageBytes = 1024 * 1024;
    // Events waiting to be written to one subscriber; past this it cannot keep up.
    qint64 maxWebSocketUnsentBytes = 4 * 1024 * 1024;
    int maxChannelsPerSocket = 100;
    int maxBindingsPerChannel = 100;
};

// Applies one "name=value" setting (names as in the --limit help); an error text when the
// name is unknown or the value is not a positive whole number.
QString applyLimit(HttpLimits& limits, const QString& setting);

// The names accepted by applyLimit, for help texts.
QString limitNames();

}  // namespace teq::server
