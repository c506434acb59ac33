#pragma once
// teq-server from start to stop: data directory, keys, database, schema, HTTP and realtime,
// clean shutdown on SIGINT/SIGTERM.

#include "app/server_options.h"

namespace teq::server {

// Returns the process exit code.
int runServer(const ServerOptions& options);

}  // namespace teq::server
