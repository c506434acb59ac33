#pragma once
// The logins teq-server's own connections use, so nothing that serves a request runs as the
// superuser. `authenticator` may only switch to the API roles (anon, authenticated,
// service_role) and read the change feed; `supabase_auth_admin` owns nothing but may work the
// auth schema. Only installing the schema keeps the superuser.

#include "db/pg_connection.h"

#include <QByteArray>
#include <string>

namespace teq::server {

struct ServiceLogins {
    std::string requests;  // table requests and realtime: authenticator
    std::string auth;  // accounts, sessions, the delete-user function: supabase_auth_admin
};

// Gives both roles their password (derived from the project's secret, so it is stable per data
// directory) over the superuser connection and returns their connection strings. Throws
// std::runtime_error when the roles cannot be prepared.
ServiceLogins prepareServiceLogins(PgConnection& superuser, const std::string& superuserConninfo,
                                   const QByteArray& jwtSecret);

// `conninfo` (URL or key=value form) with another user and password.
std::string conninfoAs(const std::string& conninfo, const std::string& user, const std::string& password);

}  // namespace teq::server
