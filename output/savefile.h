#pragma once
// Writing an output file as a whole: the old file is replaced only once the new text is complete.

#include <QString>

#include <functional>

class QIODevice;

/**
 * Opens path for writing, lets write fill the device and commits. A device or pipe (/dev/stdout)
 * is written in place, as is a file in a folder where no temporary file can be created. Returns an
 * empty text on success, else a message naming the file and the reason; a failed write leaves an
 * older file of that name untouched.
 */
QString saveFile(const QString &path, const std::function<bool(QIODevice &)> &write);
