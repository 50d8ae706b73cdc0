#pragma once
// Writing an output file as a whole: the old file is replaced only once the new content is complete.

#include "core/outcome.h"

#include <QString>

#include <functional>

class QIODevice;

/** What saveFile does with a name that belongs to a device, a FIFO or a socket (/dev/stdout). */
enum class SaveTarget {
    DeviceInPlace, ///< written to as it is (the user named a pipe or device on purpose)
    FileOnly, ///< a regular file always takes the name, whatever was there before
};

/**
 * Lets write fill a temporary file beside path, then renames it over path. A symbolic link under the
 * name is replaced, never written through; the new file keeps the permissions of a regular file it
 * replaces. With DeviceInPlace a device, pipe or socket named by path is written in place.
 *
 * Where the folder allows no temporary file but an older file of that name may be written, the old
 * content is first copied aside, the new one written over it and, should that fail, the copy put
 * back; without room for the copy nothing is written.
 *
 * On failure error names the file and the system's reason; a failed write leaves an older file of that
 * name as it was.
 */
Outcome saveFile(
    const QString &path, const std::function<bool(QIODevice &)> &write, SaveTarget target = SaveTarget::DeviceInPlace);
