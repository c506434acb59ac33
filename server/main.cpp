/*
 * Sets allocator thresholds, creates the Qt application, parses the options and runs the server,
 * whose result becomes the exit code.
 */
#include "app/heap_thresholds.h"
#include "app/server_app.h"
#include "app/server_options.h"

#include <QCoreApplication>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Setting these by hand also stops glibc from adjusting the mmap threshold at run time. With other
// C libraries this does nothing.
void keepLargeBlocksInTheHeap()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, teq::server::kOwnMappingFromBytes);
    mallopt(M_TRIM_THRESHOLD, teq::server::kGiveBackFromBytes);
#endif
}

}  // namespace

int main(int argc, char* argv[])
{
    // Comes first so that the thresholds already hold for what Qt and the server allocate.
    keepLargeBlocksInTheHeap();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("teq-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TEQ_VERSION));
    int exitCode = 0;
    const auto options = teq::server::parseServerOptions(QCoreApplication::arguments(), &exitCode);
    // No options means there is nothing to run, and the parser's exitCode ends the process.
    if (!options) return exitCode;
    return teq::server::runServer(*options);
}
