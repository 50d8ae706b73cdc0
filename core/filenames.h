#pragma once
// File names as the system has them: bytes, which need not be UTF-8 (Latin-1 names on older disks).
//
// Paths travel through the program as QString. A name's bytes that are not UTF-8 are each held as
// one code point U+DC80..U+DCFF (a lone surrogate, which valid UTF-8 never gives), so the exact bytes
// come back for opening and renaming, and a message can show them escaped ("latin\xE9.kss").

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QUrl;

/** The path for a name's bytes: UTF-8 decoded, every other byte kept as U+DC80 + byte. */
QString fileNameFromBytes(QByteArrayView bytes);

/** The exact bytes of a path made by fileNameFromBytes (any other text: its UTF-8). */
QByteArray fileNameBytes(const QString &path);

/** The path for messages: each byte that is not UTF-8 written as \xNN (upper-case hex digits). */
QString displayFileName(const QString &path);

/**
 * The path of a local file URL (a drop) with its exact bytes: percent-escapes that are not UTF-8
 * ("file:///latin%E9.kss") are kept as the bytes they stand for.
 */
QString fileNameFromUrl(const QUrl &url);

/** Whether the path holds bytes that are not UTF-8 (so only the native calls can open it). */
bool hasRawBytes(const QString &path);

/**
 * Opens path read-only with open(2) under its exact bytes (O_CLOEXEC); the descriptor, or -1 with
 * errno set (EISDIR for a folder).
 */
int openFileForReading(const QString &path);
