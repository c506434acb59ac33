/*
 * Fills the exception types, each passing its message to the shared base.
 */
#include "supabase/exceptions.h"

namespace supabase {

// Converts the member, since the parameter has been moved from; message is declared first and so
// is ready. The stored copy keeps the pointer from what() valid.
Exception::Exception(QString text) : message(std::move(text)), m_utf8(message.toStdString()) { }

const char* Exception::what() const noexcept
{
    return m_utf8.c_str();
}

PostgrestException::PostgrestException(QString message, QString code, QString details, QString hint, int status)
    : Exception(std::move(message)), code(std::move(code)), details(std::move(details)), hint(std::move(hint)),
      status(status)
{
}

AuthException::AuthException(QString message, QString code, int status)
    : Exception(std::move(message)), code(std::move(code)), status(status)
{
}

FunctionsException::FunctionsException(QString message, int status, Row body)
    : Exception(std::move(message)), status(status), body(std::move(body))
{
}

}  // namespace supabase
