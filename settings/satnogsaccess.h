#pragma once
// Where the SatNOGS DB fetch asks and the API key it sends: conf.ini's SATNOGS_DB_URL and
// SATNOGS_TOKEN, the environment's SATNOGS_DB_TOKEN, or a token file (korvex7-decode --token-file).
//
// The key is a secret of the user's DB account: it is sent to the DB and nowhere else, and never
// shown, logged, written to a file or put on a command line. A file holding it that other users may
// read gets a warning.

#include "settings/configuration.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

/** The environment variable holding the API key. */
inline constexpr char SatnogsTokenVariable[] = "SATNOGS_DB_TOKEN";
/** A token file larger than this is no token file. */
constexpr qint64 MaxTokenFileBytes = 4096;

/** The API key and where it came from; the key itself goes into no text. */
struct SatnogsToken {
    QByteArray key; ///< empty: no key (or one that cannot be used, see error)
    /** "SATNOGS_DB_TOKEN", "SATNOGS_TOKEN in <conf.ini>" or the token file's path; empty without a key. */
    QString source;
    QString error; ///< why a key that was named cannot be used; empty otherwise
    QString warning; ///< a file holding the key that other users may read

    bool ok() const { return error.isEmpty(); }
};

/**
 * The API key: from tokenFile when one is named, else the environment's SATNOGS_DB_TOKEN
 * (environmentKey), else conf.ini's SATNOGS_TOKEN. conf.ini's warning is passed on whichever is used.
 */
SatnogsToken satnogsToken(const Configuration &config, const QByteArray &environmentKey, const QString &tokenFile = {});

/**
 * Reads a token file: a regular file of at most MaxTokenFileBytes whose first line, without its
 * surrounding blanks, is the key.
 */
SatnogsToken readTokenFile(const QString &path);

/** The DB's root to ask, or why it cannot be used. */
struct SatnogsDbUrl {
    QUrl url;
    QString error;

    bool ok() const { return error.isEmpty(); }
};

/**
 * given (korvex7-decode --satnogs-url), else conf.ini's SATNOGS_DB_URL, else the DB's own
 * https://db.satnogs.org/api/. Only https:// is taken, and http:// for this machine alone
 * (localhost, 127.0.0.0/8, ::1): the key must not cross a network unencrypted.
 */
SatnogsDbUrl satnogsDbUrl(const std::optional<QString> &given, const Configuration &config);

/** Where a fetch asks and the key it sends, resolved once for every front end. */
struct SatnogsAccess {
    QString error; ///< why no fetch can be made: the URL's problem (urlRefused) or the key's
    bool urlRefused = false; ///< error is about the URL
    QUrl url;
    SatnogsToken token; ///< the key, where it came from, and a warning about its file

    bool ok() const { return error.isEmpty(); }
};

/**
 * The URL by satnogsDbUrl(givenUrl, config) and the key by satnogsToken, with the environment's
 * SATNOGS_DB_TOKEN. A URL that cannot be used is reported before the key.
 */
SatnogsAccess satnogsAccess(
    const Configuration &config, const std::optional<QString> &givenUrl = std::nullopt, const QString &tokenFile = {});
