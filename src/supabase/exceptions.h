#pragma once
// Failures of backend calls. what() is the UTF-8 message; none of them ever carries a token.

#include "supabase/types.h"

#include <QString>
#include <exception>
#include <string>

namespace supabase {

struct Exception : std::exception {
    explicit Exception(QString message);
    const char* what() const noexcept override;

    QString message;

private:
    std::string m_utf8;
};

// A table request the database refused (PostgREST error body).
struct PostgrestException : Exception {
    PostgrestException(QString message, QString code, QString details, QString hint, int status);
    QString code;
    QString details;
    QString hint;
    int status = 0;
};

// An account request the auth service refused; message is the service's own text.
struct AuthException : Exception {
    AuthException(QString message, QString code, int status);
    QString code;
    int status = 0;
};

// A server function answered with a status outside 200-299.
struct FunctionsException : Exception {
    FunctionsException(QString message, int status, Row body);
    int status = 0;
    Row body;
};

// The backend could not be reached or did not answer in time.
struct NetworkException : Exception {
    using Exception::Exception;
};

}  // namespace supabase
