/*
 * Writes the content to a temporary sibling of the target and renames it over the target, so
 * whoever opens the path finds either the old file or the whole new one.
 */
#include "app/private_file.h"

#include <QFile>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace teq::server {

void writePrivateFile(const QString& path, const QByteArray& content)
{
    // Created 0600 from the start, so the content is never readable by others, not even briefly.
    const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".tmp"));
    ::unlink(temporary.constData());
    // O_EXCL makes open fail if the name exists again after the unlink, so the content goes only
    // into a file created here.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + path.toStdString());
    qsizetype written = 0;
    // write may take only part of the buffer, so each round resumes at the first unwritten byte.
    while (written < content.size()) {
        const auto n = ::write(fd, content.constData() + written, content.size() - written);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path.toStdString());
        }
        written += n;
    }
    ::fsync(fd);
    ::close(fd);
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        throw std::runtime_error("cannot write " + path.toStdString());
}

}  // namespace teq::server
