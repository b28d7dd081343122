#include <libpq-fe.h>
#include <poll.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <map>
#include <thread>

#include "database.h"

namespace stavora::server {
namespace {

void ignore_notice(void*, const char*) {}

using Clock = std::chrono::steady_clock;

std::string trimmed(std::string msg) {
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    return msg;
}

class PgConnection : public Connection {
  public:
    // `at_start`: the service's first connection, which fails at once.
    PgConnection(const std::string& conninfo, std::chrono::milliseconds patience, bool at_start)
        : conn_(PQconnectdb(conninfo.c_str())), patience_(patience) {
        if (conn_ && PQstatus(conn_) != CONNECTION_OK && !at_start)
            reconnect(Clock::now() + patience);
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            // libpq's message never repeats the password of the connection string.
            std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
            PQfinish(conn_);
            conn_ = nullptr;
            msg = "cannot connect to PostgreSQL: " + trimmed(msg);
            if (!at_start) throw DatabaseUnavailable(msg);
            throw DatabaseError(msg);
        }
        PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
    }

    ~PgConnection() override { PQfinish(conn_); }

    Dialect dialect() const override { return Dialect::postgres; }

    Rows query(const std::string& sql, const std::vector<Value>& params) override {
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size(), nullptr);
        for (std::size_t i = 0; i < params.size(); ++i) {
            const Value& v = params[i];
            if (auto* n = std::get_if<long long>(&v))
                texts[i] = std::to_string(*n);
            else if (auto* d = std::get_if<double>(&v)) {
                char buf[64];
                auto [p, ec] = std::to_chars(buf, buf + sizeof buf, *d);
                texts[i].assign(buf, p);
            } else if (auto* s = std::get_if<std::string>(&v))
                texts[i] = *s;
            else
                continue;
            values[i] = texts[i].c_str();
        }
        const int n = static_cast<int>(params.size());
        return run([&]() -> bool {
            const std::string* name = prepare(sql, n);
            return name && PQsendQueryPrepared(conn_, name->c_str(), n, values.data(), nullptr,
                                               nullptr, 0) == 1;
        });
    }

    void exec_script(const std::string& sql) override {
        run([&] { return PQsendQuery(conn_, sql.c_str()) == 1; });
    }

  private:
    // Sends with `send` and takes the result. A connection found dead before the statement
    // is opened again first; a send that fails has not reached the server and is made once
    // more on a new connection, unless a transaction was open (it went with the connection).
    template <typename Send>
    Rows run(Send&& send) {
        ensure_alive();
        const bool in_transaction = PQtransactionStatus(conn_) != PQTRANS_IDLE;
        if (!send()) {
            if (in_transaction || PQstatus(conn_) == CONNECTION_OK)
                throw lost("the transaction was lost with the connection");
            if (!reconnect(Clock::now() + patience_) || !send())
                throw lost("the statement could not be sent");
        }
        return take(last_result());
    }

    DatabaseUnavailable lost(const std::string& what) {
        return DatabaseUnavailable("PostgreSQL connection lost: " + what);
    }

    // Before a statement: a connection that the server has closed since its last use is
    // opened again. Nothing comes unasked on an idle connection of ours but the server's
    // farewell (its socket then reads the notice or the end).
    void ensure_alive() {
        if (PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE) {
            pollfd p{PQsocket(conn_), POLLIN, 0};
            if (::poll(&p, 1, 0) != 0) {
                if (!reconnect(Clock::now() + patience_))
                    throw DatabaseUnavailable("cannot reach PostgreSQL: " +
                                              trimmed(PQerrorMessage(conn_)));
                return;
            }
        }
        if (PQstatus(conn_) == CONNECTION_OK) return;
        if (!reconnect(Clock::now() + patience_))
            throw DatabaseUnavailable("cannot reach PostgreSQL: " + trimmed(PQerrorMessage(conn_)));
    }

    // Keeps trying until the deadline (the server may be starting up again).
    bool reconnect(Clock::time_point deadline) {
        statements_.clear();
        for (auto pause = std::chrono::milliseconds(25);;
             pause = std::min(pause * 2, std::chrono::milliseconds(500))) {
            PQreset(conn_);
            if (PQstatus(conn_) == CONNECTION_OK) return true;
            if (Clock::now() + pause > deadline) return false;
            std::this_thread::sleep_for(pause);
        }
    }

    // The last result of the statement sent (one statement: one result, then nothing).
    PGresult* last_result() {
        PGresult* last = nullptr;
        while (PGresult* r = PQgetResult(conn_)) {
            if (last) PQclear(last);
            last = r;
        }
        if (PQstatus(conn_) != CONNECTION_OK) {
            PQclear(last);
            throw lost("the outcome of the statement is unknown");
        }
        return last;
    }

    // The statement's name, prepared on this connection at its first use; nothing when the
    // preparation could not be sent.
    const std::string* prepare(const std::string& sql, int n) {
        auto it = statements_.find(sql);
        if (it != statements_.end()) return &it->second;
        std::string name = std::to_string(statements_.size() + 1);
        name.insert(name.begin(), 's');
        if (PQsendPrepare(conn_, name.c_str(), sql.c_str(), n, nullptr) != 1) return nullptr;
        take(last_result());
        return &statements_.emplace(sql, name).first->second;
    }

    Rows take(PGresult* res) {
        if (!res) throw DatabaseError(std::string("PostgreSQL: ") + PQerrorMessage(conn_));
        auto status = PQresultStatus(res);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
            bool unique = state && std::strcmp(state, "23505") == 0;
            std::string msg = PQresultErrorMessage(res);
            PQclear(res);
            while (!msg.empty() && msg.back() == '\n') msg.pop_back();
            throw DatabaseError("PostgreSQL: " + msg, unique);
        }
        Rows rows;
        int nr = PQntuples(res), nc = PQnfields(res);
        rows.reserve(nr);
        for (int r = 0; r < nr; ++r) {
            Row row;
            row.reserve(nc);
            for (int c = 0; c < nc; ++c) {
                if (PQgetisnull(res, r, c))
                    row.emplace_back(std::monostate{});
                else
                    row.emplace_back(std::string(PQgetvalue(res, r, c), PQgetlength(res, r, c)));
            }
            rows.push_back(std::move(row));
        }
        PQclear(res);
        return rows;
    }

    PGconn* conn_;
    std::chrono::milliseconds patience_;
    std::map<std::string, std::string> statements_;
};

}  // namespace

Database::Factory postgres_factory(const std::string& conninfo,
                                   std::chrono::milliseconds patience) {
    auto first = std::make_shared<std::atomic<bool>>(true);
    return [conninfo, patience, first] {
        return std::make_unique<PgConnection>(conninfo, patience, first->exchange(false));
    };
}

}  // namespace stavora::server
