/*
 * Prepares the two database logins the server works with. For each role a password is computed
 * from the project's secret, set through the superuser connection, put into a copy of the
 * superuser's connection string and tried out once. A failure at any step throws, so the caller
 * gets either both working connection strings or none.
 */
#include "app/service_logins.h"

#include <QMessageAuthenticationCode>
#include <libpq-fe.h>
#include <stdexcept>

namespace teq::server {

namespace {

// Hex only, so it can stand in the ALTER ROLE statement, which takes no parameters.
std::string passwordFor(const char* role, const QByteArray& jwtSecret)
{
    // HMAC-SHA256 keyed by the secret, with the role name in the message, so each role gets its
    // own password of 64 hex digits. The same secret gives the same password again, so setting it
    // at the next start changes nothing for existing connection strings.
    return QMessageAuthenticationCode::hash(QByteArray("teq-server database login ") + role, jwtSecret,
                                            QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// Quoting for libpq's key=value form, not for SQL: a value such as it's becomes 'it\'s'. An empty
// value becomes '', which libpq needs to tell it from a missing one.
std::string quotedValue(const std::string& value)
{
    std::string quoted = "'";
    for (const char c : value) {
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

// The password must be set before the probe connects with it. The superuser connection is used for
// the ALTER ROLE only; the returned string names the role itself.
std::string loginFor(PgConnection& superuser, const std::string& conninfo, const char* role,
                     const QByteArray& jwtSecret)
{
    const std::string password = passwordFor(role, jwtSecret);
    const PgResult altered =
        superuser.exec("alter role " + PgConnection::quoteIdent(role) + " password '" + password + "'");
    if (!altered.ok)
        throw std::runtime_error("cannot prepare the " + std::string(role) + " login: " + altered.error.message);
    std::string login = conninfoAs(conninfo, role, password);
    // Refused here, at start, rather than by every request: e.g. a pg_hba.conf without password
    // log-in for this role.
    PgConnection probe(login);
    if (!probe.isOpen())
        throw std::runtime_error("cannot log in to PostgreSQL as " + std::string(role) + ": "
                                 + probe.lastConnectError());
    return login;
}

}  // namespace

std::string conninfoAs(const std::string& conninfo, const std::string& user, const std::string& password)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (!options) {
        // Copied before the buffer is freed. libpq leaves the message null when it ran out of
        // memory itself.
        const std::string message = error ? error : "out of memory";
        PQfreemem(error);
        throw std::runtime_error("cannot read the database connection string: " + message);
    }
    std::string result;
    for (const PQconninfoOption* option = options; option->keyword; ++option) {
        const std::string keyword = option->keyword;
        // PQconninfoParse leaves the value null for keywords the string did not give, so libpq's
        // own defaults still apply to them later. The dropped keywords belong to the login being
        // replaced.
        if (!option->val || keyword == "user" || keyword == "password" || keyword == "passfile") continue;
        result += keyword + "=" + quotedValue(option->val) + " ";
    }
    PQconninfoFree(options);
    return result + "user=" + quotedValue(user) + " password=" + quotedValue(password);
}

ServiceLogins prepareServiceLogins(PgConnection& superuser, const std::string& superuserConninfo,
                                   const QByteArray& jwtSecret)
{
    // Braces evaluate left to right and fill the fields in declaration order, so `requests` must
    // stay the authenticator login.
    return {loginFor(superuser, superuserConninfo, "authenticator", jwtSecret),
            loginFor(superuser, superuserConninfo, "supabase_auth_admin", jwtSecret)};
}

}  // namespace teq::server
