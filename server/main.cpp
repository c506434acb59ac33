#include "app/server_app.h"
#include "app/server_options.h"

#include <QCoreApplication>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// An answer of a few megabytes is copied several times on its way out (libpq's result, the body,
// the response, the socket's buffer). Left to itself the allocator maps fresh pages for each copy
// and gives them back after, so every request pays a page fault per page, several times over; on
// 10,000 sessions that was more than the query itself. Keeping such blocks in the heap trades that
// for holding on to the largest answer's memory.
void keepLargeBlocksInTheHeap()
{
#if defined(__GLIBC__)
    constexpr int kMiB = 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, 32 * kMiB);
    mallopt(M_TRIM_THRESHOLD, 128 * kMiB);
#endif
}

}  // namespace

int main(int argc, char* argv[])
{
    keepLargeBlocksInTheHeap();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("teq-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TEQ_VERSION));
    int exitCode = 0;
    const auto options = teq::server::parseServerOptions(QCoreApplication::arguments(), &exitCode);
    if (!options) return exitCode;
    return teq::server::runServer(*options);
}
