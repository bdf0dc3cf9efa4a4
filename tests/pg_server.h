// A throwaway PostgreSQL server for one test process: initdb and pg_ctl into a temporary folder,
// its socket in that folder and no TCP at all; run as the postgres user when the tests run as
// root. The superuser "postgres" logs in without a password, every other role with its own.
#pragma once

#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/program_run.h"
#include "tests/test_files.h"

namespace pgm::test {

inline const std::string pg_bin = "/usr/lib/postgresql/15/bin";

class pg_server {
public:
    // Why no server can be started here; empty when one can.
    static std::string missing() {
        for (const char* tool : {"initdb", "pg_ctl", "postgres"})
            if (::access((pg_bin + "/" + tool).c_str(), X_OK) != 0)
                return pg_bin + "/" + tool + " is not installed (Debian's postgresql package)";
        if (::geteuid() == 0 && ::getpwnam("postgres") == nullptr) return "running as root, but there is no user postgres";
        return {};
    }

    pg_server() {
        const std::filesystem::path& dir = folder_.path();
        // The server's user must reach its folder and own what it writes there.
        ::chmod(dir.c_str(), 0755);
        if (::geteuid() == 0)
            if (const passwd* pw = ::getpwnam("postgres"); pw != nullptr)
                static_cast<void>(::chown(dir.c_str(), pw->pw_uid, pw->pw_gid));
        initdb_ = as_owner(pg_bin + "/initdb -D " + data() + " -A trust -U postgres -E UTF8 --no-sync");
        if (initdb_.code != 0) return;
        std::ofstream(data() + "/pg_hba.conf") << "local all postgres trust\nlocal all all scram-sha-256\n";
        started_ = start();
    }
    ~pg_server() { as_owner(pg_bin + "/pg_ctl -D " + data() + " -m immediate -w stop"); }
    pg_server(const pg_server&) = delete;
    pg_server& operator=(const pg_server&) = delete;

    bool started() const { return started_; }
    std::string why_not() const { return initdb_.out + log(); }

    bool start() {
        const std::string options = "-c listen_addresses='' -k " + folder_.path().string() + " -c fsync=off";
        return as_owner(pg_bin + "/pg_ctl -D " + data() + " -l " + folder_.file("server.log") + " -w -t 60 -o \"" +
                        options + "\" start")
                   .code == 0;
    }
    // Stopped as an administrator stops it: the sessions are ended, what was committed is kept.
    bool stop() { return as_owner(pg_bin + "/pg_ctl -D " + data() + " -m fast -w stop").code == 0; }

    std::string socket_folder() const { return folder_.path().string(); }
    std::string url(const std::string& database = "postgres", const std::string& user = "postgres") const {
        return "postgresql:///" + database + "?host=" + socket_folder() + "&user=" + user;
    }
    std::string log() const {
        const auto bytes = read_all(folder_.path() / "server.log");
        return std::string(bytes.begin(), bytes.end());
    }

    // Runs `sql` as the superuser; the rows, each column as text. A failure fails the test.
    std::vector<std::vector<std::string>> sql(const std::string& query, const std::string& database = "postgres") {
        std::unique_ptr<PGconn, void (*)(PGconn*)> c(PQconnectdb(url(database).c_str()), PQfinish);
        std::vector<std::vector<std::string>> rows;
        if (PQstatus(c.get()) != CONNECTION_OK) {
            ADD_FAILURE() << PQerrorMessage(c.get());
            return rows;
        }
        std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(c.get(), query.c_str()), PQclear);
        const ExecStatusType s = PQresultStatus(r.get());
        if (s != PGRES_TUPLES_OK && s != PGRES_COMMAND_OK) {
            ADD_FAILURE() << query << ": " << PQresultErrorMessage(r.get());
            return rows;
        }
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            rows.emplace_back();
            for (int j = 0; j < PQnfields(r.get()); ++j) rows.back().emplace_back(PQgetvalue(r.get(), i, j));
        }
        return rows;
    }

private:
    std::string data() const { return folder_.file("data"); }
    // From the server's own folder: the postgres user may not enter the test's working folder.
    run_result as_owner(const std::string& command) const {
        return run("cd " + folder_.path().string() + " && " +
                   (::geteuid() == 0 ? "runuser -u postgres -- " + command : command));
    }

    temp_folder folder_{"pager-pg-"};
    run_result initdb_{-1, ""};
    bool started_ = false;
};

}  // namespace pgm::test
