#pragma once
// The plain-text progress and error log: stderr and, once set, a file in the data location.

#include <QString>
#include <QStringList>

namespace teq {

// Writes one line. Anything shaped like a JWT is masked, so a token can never land in the log.
void debugLog(const QString& line);

// Appends every later line to this file as well (start-up sets it to the data location). The
// file is readable by its owner only; past 2 MiB it moves aside as <file>.1 (the last three kept).
void setDebugLogFile(const QString& path);

// Sends the backend client library's messages (category "teq.supabase") to the debug log too.
void routeLibraryMessagesToDebugLog();

// The lines written during this run, oldest first (at most the last 2000), for tests.
QStringList debugLogLines();
void clearDebugLogLines();

}  // namespace teq
