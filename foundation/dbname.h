// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What a database text names: a SQLite file, or a PostgreSQL server given as
// postgresql://user:password@host:port/database?param=value. A password is
// never part of what messages, windows or the settings file show.
struct DatabaseName
{
    enum class Kind
    {
        SQLite,
        PostgreSQL,
    };
    Kind kind = Kind::SQLite;

    // SQLite
    QString path;

    // PostgreSQL
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString password;
    QString schema; // ?schema=NAME, the program's own parameter
    // The client's connection parameters, "name=value" each, in the order given
    // (sslmode, sslrootcert, sslcert, sslkey, connect_timeout, application_name, options).
    QStringList parameters;

    bool isPostgres() const { return kind == Kind::PostgreSQL; }
};

// The connection parameters of the PostgreSQL client that a URL may carry besides ?schema=.
const QStringList& postgresUrlParameters();

// Reads a database text. Nullopt with *error (the password left out) when the
// text is no database name: empty, a PostgreSQL URL that is not valid or carries
// an unknown parameter, or a text that looks like a URL (it holds "://" or an
// '@' in its file name) without naming an existing file.
std::optional<DatabaseName> parseDatabaseName(const QString& text, QString* error);

// The text as messages may show it: anything that looks like a URL with a
// password (postgresql://user:secret@host/…, a mistyped scheme, user:secret@host)
// shows without the password. Other texts are returned trimmed.
QString hidePassword(const QString& text);

// True when the text carries a password that hidePassword would leave out.
bool hasPassword(const QString& text);

// A PostgreSQL URL with the password set (an empty one removes it); other texts unchanged.
QString withPassword(const QString& text, const QString& password);
// The password of a PostgreSQL URL, empty when it has none.
QString passwordOf(const QString& text);

// A PostgreSQL URL signed in as `user` (its password kept); other texts unchanged.
QString withUser(const QString& text, const QString& user);
// The user name of a PostgreSQL URL, empty when it names none.
QString userOf(const QString& text);
// "postgresql://user@host:port/database": where a remembered password belongs
// (no password, no parameters); empty for other texts.
QString serverKey(const QString& text);
