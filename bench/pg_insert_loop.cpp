// The reference of the server import: a bare libpq loop that writes one row per file into a
// library's tblAttachment, committing as the import does (at least once a second, and after 512
// files), with the insert prepared once.
//   pg_insert_loop LOCATION FOLDER [STORE]
// With STORE, each file is also copied there first and, before each commit, every copy of the
// group and the folder are synced, as the import does with its store; without it, rows only.
// Prints "ms=<time>" and "rows=<count>" as lumora_bench does.
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what, PGconn* conn = nullptr)
{
    std::fprintf(stderr, "pg_insert_loop: %s%s%s\n", what.c_str(), conn ? ": " : "", conn ? PQerrorMessage(conn) : "");
    std::exit(1);
}

void command(PGconn* conn, const char* sql)
{
    PGresult* r = PQexec(conn, sql);
    if (PQresultStatus(r) != PGRES_COMMAND_OK)
        die(sql, conn);
    PQclear(r);
}

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (!d)
        die("cannot read " + folder);
    while (dirent* e = readdir(d))
        if (e->d_type == DT_REG)
            names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Copies `from` to a new file `to` and gives its descriptor, open until the group's commit.
int copyFile(const std::string& from, const std::string& to)
{
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (in < 0 || out < 0)
        die("cannot copy " + from);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0)
            die("cannot read " + from);
        if (n == 0)
            break;
        if (write(out, buffer, size_t(n)) != n)
            die("cannot write " + to);
    }
    close(in);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: pg_insert_loop LOCATION FOLDER [STORE]\n");
        return 2;
    }
    const std::string folder = argv[2];
    const std::string store = argc == 4 ? argv[3] : std::string();
    const std::vector<std::string> files = filesIn(folder);

    // Timed from the connection on, as the import is timed on a library already open.
    PGconn* conn = PQconnectdb(argv[1]);
    if (PQstatus(conn) != CONNECTION_OK)
        die("cannot connect", conn);
    const auto start = Clock::now();
    PGresult* prepared = PQprepare(conn, "add",
                                   "INSERT INTO tblAttachment (tblFileKind, FileName, FolderName, SaveFileName, CurrentUser)"
                                   " VALUES ($1, $2, $3, $4, $5)",
                                   5, nullptr);
    if (PQresultStatus(prepared) != PGRES_COMMAND_OK)
        die("cannot prepare", conn);
    PQclear(prepared);

    std::vector<int> copies;
    bool open = false;
    auto groupStart = Clock::now();
    const auto commit = [&] {
        for (int fd : copies) {
            if (fsync(fd) != 0)
                die("cannot sync a copy");
            close(fd);
        }
        copies.clear();
        if (!store.empty()) {
            const int dir = ::open(store.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir < 0 || fsync(dir) != 0)
                die("cannot sync " + store);
            close(dir);
        }
        command(conn, "COMMIT");
        open = false;
    };
    int rows = 0;
    for (const std::string& name : files) {
        if (!open) {
            command(conn, "BEGIN");
            open = true;
            groupStart = Clock::now();
        }
        const std::string saved = "reference" + std::to_string(rows) + ".bin";
        if (!store.empty())
            copies.push_back(copyFile(folder + "/" + name, store + "/" + saved));
        const char* values[] = {"2", name.c_str(), folder.c_str(), saved.c_str(), "admin"};
        PGresult* r = PQexecPrepared(conn, "add", 5, values, nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            die("cannot insert", conn);
        PQclear(r);
        ++rows;
        if (Clock::now() - groupStart >= std::chrono::seconds(1) || copies.size() >= 512 ||
            (store.empty() && rows % 512 == 0))
            commit();
    }
    if (open)
        commit();
    PQfinish(conn);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("ms=%.3f\nrows=%d\n", ms, rows);
    return 0;
}
