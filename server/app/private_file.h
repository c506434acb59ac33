#pragma once

#include <QByteArray>
#include <QString>

namespace teq::server {

// Writes the file readable by its owner only (0600), replacing it atomically. Throws
// std::runtime_error on failure.
void writePrivateFile(const QString& path, const QByteArray& content);

}  // namespace teq::server
