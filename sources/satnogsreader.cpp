// Reading SatNOGS telemetry: a file or device through its two passes, with the dump's count lines and
// the reports of the load.
#include "sources/satnogsreader.h"

#include "core/filenames.h"
#include "sources/satnogsdecoding.h"
#include "sources/satnogsreceptions.h"

#include <QFile>
#include <QIODevice>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace SatnogsRead;

/** Loads from the device, or, without one, counts the file as empty for the reason given. */
ReadResult load(QIODevice *device, const QString &openError, SatnogsForm form, Telemetry &telemetry, LoadReport &report)
{
    report.busyChanged(true);
    ReadResult result;
    Receptions receptions;
    TextSpan text;
    if (device != nullptr) {
        result.error = readReceptions(*device, form, receptions, result, text);
    } else {
        result.readable = false;
        result.error = openError;
    }
    if (result.ok()) {
        result.lines = receptions.lines();
        result.kept = receptions.kept();
        result.withoutFrame = receptions.withoutFrame();
    }
    // A file that fails counts as empty: the two count lines say 0 and nothing else is added.
    telemetry.dump.appendLine(QLatin1String("records from SatNOGS: ") + QString::number(result.lines));
    telemetry.dump.appendLine(QLatin1String("after removing duplicates: ") + QString::number(result.kept));
    bool stopped = false;
    if (result.ok() && receptions.holding()) {
        result.records = decodeLastFirst(receptions, telemetry, report, stopped);
    } else if (result.ok()) {
        result.records = decodeFromEnd(*device, text, receptions, telemetry, report, stopped, result.error);
        result.readable = result.ok();
    }

    report.busyChanged(false);
    if (!stopped)
        report.fileDone(RecordingKind::Satnogs);
    return result;
}

} // namespace

ReadResult readSatnogsDevice(QIODevice &device, Telemetry &telemetry, LoadReport &report, SatnogsForm form)
{
    return load(&device, {}, form, telemetry, report);
}

ReadResult readSatnogsCsv(const QString &path, Telemetry &telemetry, LoadReport &report)
{
    QFile file;
    const SatnogsForm form
        = path.endsWith(QLatin1StringView(".json"), Qt::CaseInsensitive) ? SatnogsForm::Json : SatnogsForm::Detect;
    // Opened under the name's exact bytes: a name that is not UTF-8 cannot pass through QFile's own open.
    const int fd = openFileForReading(path);
    if (fd < 0)
        return load(nullptr, qt_error_string(errno), form, telemetry, report);
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return load(nullptr, file.errorString(), form, telemetry, report);
    }
    // A file or a pipe ends; a device such as /dev/zero would be read for ever.
    struct stat status {
    };
    if (::fstat(file.handle(), &status) != 0 || !(S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode)))
        return load(nullptr, QStringLiteral("not a file or a pipe"), form, telemetry, report);
    return load(&file, {}, form, telemetry, report);
}
