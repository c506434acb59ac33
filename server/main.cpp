#include "app/server_app.h"
#include "app/server_options.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("teq-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TEQ_VERSION));
    int exitCode = 0;
    const auto options = teq::server::parseServerOptions(QCoreApplication::arguments(), &exitCode);
    if (!options) return exitCode;
    return teq::server::runServer(*options);
}
