#include <libpq-fe.h>

#include <charconv>
#include <cstring>
#include <map>

#include "database.h"

namespace stavora::server {
namespace {

void ignore_notice(void*, const char*) {}

class PgConnection : public Connection {
  public:
    explicit PgConnection(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            // libpq's message never repeats the password of the connection string.
            std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
            PQfinish(conn_);
            conn_ = nullptr;
            while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
            throw DatabaseError("cannot connect to PostgreSQL: " + msg);
        }
        PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
    }

    ~PgConnection() override { PQfinish(conn_); }

    Dialect dialect() const override { return Dialect::postgres; }

    Rows query(const std::string& sql, const std::vector<Value>& params) override {
        revive();
        const std::string& name = prepare(sql, static_cast<int>(params.size()));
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
        PGresult* res = PQexecPrepared(conn_, name.c_str(), static_cast<int>(params.size()),
                                       values.data(), nullptr, nullptr, 0);
        return take(res);
    }

    void exec_script(const std::string& sql) override {
        revive();
        take(PQexec(conn_, sql.c_str()));
    }

  private:
    // A dropped connection (server restart) is opened again before the next statement.
    void revive() {
        if (PQstatus(conn_) == CONNECTION_OK) return;
        PQreset(conn_);
        statements_.clear();
        if (PQstatus(conn_) != CONNECTION_OK) throw DatabaseError("PostgreSQL connection lost");
    }

    const std::string& prepare(const std::string& sql, int n) {
        auto it = statements_.find(sql);
        if (it != statements_.end()) return it->second;
        std::string name = std::to_string(statements_.size() + 1);
        name.insert(name.begin(), 's');
        take(PQprepare(conn_, name.c_str(), sql.c_str(), n, nullptr));
        return statements_.emplace(sql, name).first->second;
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
    std::map<std::string, std::string> statements_;
};

}  // namespace

Database::Factory postgres_factory(const std::string& conninfo) {
    return [conninfo] { return std::make_unique<PgConnection>(conninfo); };
}

}  // namespace stavora::server
