#pragma once
// A transaction on one connection that rolls back unless committed.

#include "db/pg_connection.h"

namespace teq::server {

class Transaction {
public:
    explicit Transaction(PgConnection& db) : db_(db), open_(db.exec("begin").ok) { }
    ~Transaction()
    {
        if (open_) db_.exec("rollback");
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool isOpen() const { return open_; }

    PgResult commit()
    {
        open_ = false;
        return db_.exec("commit");
    }

private:
    PgConnection& db_;
    bool open_;
};

}  // namespace teq::server
