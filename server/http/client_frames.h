#pragma once
// Follows the frames a websocket client sends, header by header, without holding any payload:
// a client must mask every frame (RFC 6455, 5.1), and a server must close a connection that
// sends one unmasked.

#include <QByteArrayView>
#include <QtGlobal>

namespace teq::server {

class ClientFrames {
public:
    // Takes the next bytes from the client; false once a frame arrived unmasked.
    bool feed(QByteArrayView bytes);

private:
    // Bytes of the current header seen so far, and how long the header is (known after two).
    unsigned char header_[14] = {};
    int headerSeen_ = 0;
    int headerSize_ = 2;
    quint64 payloadLeft_ = 0;
};

}  // namespace teq::server
