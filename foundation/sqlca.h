// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "foundation/dialect.h"

#include <QAtomicInteger>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class QSqlError;
class QSqlQuery;

// How a database is opened. Existing: what is there and nothing else; no file,
// schema or journal mode is created or changed (the report, the desktop).
// Create: a missing SQLite file or PostgreSQL schema is made (init-db).
enum class OpenMode
{
    Existing,
    Create,
};

// The one transaction object of a session. After every statement it holds the
// status code (0 success, 100 no row / no more rows, -1 error) and the error
// text, because the screens branch on them. Autocommit unless a transaction
// is begun; every value is bound.
class Sqlca final
{
public:
    ~Sqlca();
    Sqlca(const Sqlca&) = delete;
    Sqlca& operator=(const Sqlca&) = delete;

    // DB is a SQLite file path or a postgresql://user:password@host:port/dbname URL
    // (an optional ?schema=NAME selects the schema). Returns null and sets *error on failure.
    static std::unique_ptr<Sqlca> connect(const QString& db, QString* error,
                                          OpenMode mode = OpenMode::Existing);
    // DB as messages may show it: a URL without its password.
    static QString shownDatabase(const QString& db);

    // Why a PostgreSQL server refused a sign-in, as the client library tells it
    // (not read from the server's text, which comes in the server's language).
    enum class SignInProblem
    {
        None,            // not a sign-in problem (or the connection works)
        PasswordNeeded,  // the server asks for a password and none was at hand
        PasswordRefused, // a password was given (URL, PGPASSWORD, ~/.pgpass) and refused
    };
    // Tries the connection of a PostgreSQL URL once more with the client
    // library alone, after Qt's connect failed, and tells what the sign-in lacked.
    static SignInProblem signInProblem(const QString& db);

    // How long a statement waits for a database another connection holds, and how
    // long it may run (0: no limit). Both backends; the default wait is below.
    static constexpr int kDefaultWaitSeconds = 120;
    bool setTimeLimits(int waitSeconds, int statementSeconds);
    int waitSeconds() const { return m_waitSeconds; }
    int timeoutSeconds() const { return m_timeoutSeconds; }
    // How long the statement under way has run (on SQLite since it last waited
    // for the file), 0 when none is (readable from another thread).
    qint64 statementRunningMs() const;
    // While alive, rows of a statement are read (or its reading is ended): for
    // statementRunningMs the statement is still under way, since a server
    // hands rows over while the client reads them.
    class Fetching final
    {
    public:
        explicit Fetching(Sqlca& sqlca);
        ~Fetching();
        Fetching(const Fetching&) = delete;
        Fetching& operator=(const Fetching&) = delete;

    private:
        Sqlca& m_sqlca;
    };
    // Told the seconds waited while SQLite waits for a busy file, then 0 when the wait is over.
    std::function<void(int seconds)> busyWait;

    Backend backend() const { return m_dialect.backend(); }
    const Dialect& dialect() const { return m_dialect; }
    QSqlDatabase database() const;
    QString description() const { return m_description; }
    // The SQLite database file (absolute), empty for a server.
    QString sqliteFile() const { return m_sqliteFile; }
    // PostgreSQL: the schema the URL named (?schema=), empty for the server's default.
    QString schemaName() const { return m_schema; }
    // The schema of the tables: the URL's, else the server's current one.
    QString tablesSchema();
    // PostgreSQL: the role this session signed in as; empty on SQLite.
    QString signedInRole() const { return m_role; }
    // PostgreSQL: what the server stores for a password (a SCRAM-SHA-256
    // verifier, made here by the client library), so the password itself
    // never travels to the server or into its logs. Empty with *error on failure.
    QString passwordVerifier(const QString& role, const QString& password, QString* error);

    int SQLCode = 0;
    QString SQLErrText;
    qint64 SQLNRows = 0;

    // A statement with bound values; sets the status.
    bool execute(const QString& sql, const QVariantList& binds = {});
    // Text executed at once, without parameters (schema statements, hook files).
    bool executeImmediate(const QString& sql);
    // Singleton select: the one row, or nullopt with SQLCode 100 (no row) or -1 (an
    // error, or a query that found more than one row).
    std::optional<QVariantList> selectRow(const QString& sql, const QVariantList& binds = {});
    // The first column of the singleton select; a null QVariant when there is no row
    // (or more than one).
    QVariant selectValue(const QString& sql, const QVariantList& binds = {});
    // All rows of a query (for small look-ups).
    std::optional<QList<QVariantList>> selectAll(const QString& sql, const QVariantList& binds = {});

    bool inTransaction() const { return m_depth > 0; }
    // BEGIN (or the exclusive begin of the dialect); nested calls take savepoints.
    bool begin(bool exclusive = false);
    // BEGIN of a transaction that reads one snapshot and locks nothing another
    // connection waits for (Dialect::beginSnapshot); nested calls take savepoints.
    bool beginSnapshot();
    // BEGIN that takes the write lock at once where one lock serves every writer
    // (SQLite), so a read and the writes that depend on it are one step for other
    // connections. Nested calls take savepoints.
    bool beginWrite();
    // BEGIN of a transaction that writes and in which every statement sees what
    // was committed before it (PostgreSQL: READ COMMITTED, whatever the server's
    // default), taking SQLite's write lock at once; without waiting, SQLite gives
    // up at once (SQLCode -1) when another connection holds the lock.
    // Nested calls take savepoints.
    bool beginWriteSeeingCommits(bool waitForWriters);
    bool commit();   // COMMIT; outside a transaction it does nothing and succeeds
    bool rollback(); // ROLLBACK; outside a transaction it does nothing and succeeds

    // Runs a prepared query with the status bookkeeping; used by Cursor.
    bool run(QSqlQuery& query, const QString& sql, const QVariantList& binds);
    // Runs a statement prepared once per connection and kept (the server then
    // parses and plans the same text once, and a run costs one round trip).
    // The query stays valid until the next call with the same text; the caller
    // reads it and calls finish() on it. Null on error (the status says why).
    QSqlQuery* runKept(const QString& sql, const QVariantList& binds);
    // Whether this connection has made its own working table (schema::prepareWorkingTable).
    bool hasWorkingTable() const { return m_workingTable; }
    void setWorkingTable(bool made) { m_workingTable = made; }
    // Kept statements are prepared afresh on their next use: a table this
    // connection made may now be what a name in them denotes.
    void forgetKeptStatements();

    void setError(const QString& text);
    // The database's error in the user's words where it is a busy file or a time limit.
    void setError(const QSqlError& error);
    void setOk(int code = 0);

private:
    Sqlca(const QString& connectionName, Backend backend);
    static int sqliteBusy(void* self, int count);
    static int sqliteProgress(void* self);
    void installSqliteHandlers();
    void startStatement();
    void endStatement();
    QString busyText(const QString& raw) const;
    QString timeoutText(const QString& raw) const;
    bool rawExec(const QString& sql);
    // How the host's H_stat.number compares, so the region test stays exact.
    void detectUnitCodes();
    bool bindAndExec(QSqlQuery& query, const QVariantList& binds);

    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> m_kept;
    QString m_connectionName;
    QString m_description;
    QString m_sqliteFile;
    QString m_schema;
    QString m_role;
    Dialect m_dialect;
    int m_depth = 0;
    int m_waitSeconds = kDefaultWaitSeconds;
    int m_timeoutSeconds = 0;
    QElapsedTimer m_busySince;
    QElapsedTimer m_statementSince;
    QAtomicInteger<qint64> m_statementStartMs = 0;
    int m_busyShown = 0;
    bool m_workingTable = false;
    bool m_gaveUpWaiting = false;
    bool m_timedOut = false;
};

// A forward-only cursor on sqlca: open, fetch while SQLCode is 0, close.
class Cursor final
{
public:
    Cursor(Sqlca& sqlca, QString sql, QVariantList binds = {});
    ~Cursor();
    bool open();
    // Fetches the next row into `row`; false with SQLCode 100 at the end, -1 on error.
    bool fetch(QVariantList& row);
    void close();

private:
    Sqlca& m_sqlca;
    QString m_sql;
    QVariantList m_binds;
    std::unique_ptr<QSqlQuery> m_query;
};

// A command that groups statements runs inside one of these: commit explicitly,
// it rolls back in the destructor otherwise. Nested guards use savepoints, so a
// failing inner step (a hook, say) leaves nothing half-written.
class TransactionGuard final
{
public:
    explicit TransactionGuard(Sqlca& sqlca, bool exclusive = false);
    enum class Writes
    {
        AtOnce,                 // beginWrite()
        SeeingCommits,          // beginWriteSeeingCommits(true)
        SeeingCommitsIfFreeNow, // beginWriteSeeingCommits(false)
    };
    TransactionGuard(Sqlca& sqlca, Writes);
    enum class Reads
    {
        OneSnapshot, // beginSnapshot()
    };
    TransactionGuard(Sqlca& sqlca, Reads);
    ~TransactionGuard();
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;

    bool active() const { return m_active; }
    bool commit();
    void rollback();

private:
    Sqlca& m_sqlca;
    bool m_active = false;
};
