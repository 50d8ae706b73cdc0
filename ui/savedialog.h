#pragma once
// The window's non-modal "save as" dialogs (chart image, exports for other tools).

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;

/** What a save dialog offers when it opens. */
struct SaveDialogOptions {
    QString title;
    /** The dialog's object name. */
    QString objectName;
    /** Name filters ("PNG image (*.png)"); the one chosen gives a name without suffix its suffix. */
    QStringList filters;
    /** The filter chosen at first; empty: the first one. */
    QString selectedFilter;
    /** The folder shown first; empty: the working folder. */
    QString folder;
    /** The file name offered, without folder ("recording_Battery_Volt.png"). */
    QString suggestedName;
};

/**
 * A save dialog that does not block its window and stays open when the file cannot be written: the
 * writer's answer is shown in the dialog ("saveError"), so the user corrects the name or format there.
 * It always uses Qt's own dialog, the one that can show that answer.
 */
class SaveFileDialog final : public QFileDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SaveFileDialog)

public:
    /** Writes the file at path; returns an empty text when it was written, else why not. */
    using Writer = std::function<QString(const QString &path)>;

    SaveFileDialog(QWidget *parent, const SaveDialogOptions &options, Writer writer);
    ~SaveFileDialog() override;

    /** The writer's last refusal, as shown in the dialog; empty when there was none. */
    QString errorText() const;
    /** The path as it is written: the chosen name, with the selected filter's suffix when it has none. */
    QString pathFor(const QString &chosen) const;

public slots:
    void accept() override;

protected:
    void done(int result) override;

private:
    void write(const QString &chosen);

    Writer m_writer;
    QString m_error;
    QLabel *m_errorLabel = nullptr;
};

/**
 * Opens a SaveFileDialog over parent, non-modal, deleting itself when it closes; the window stays usable
 * meanwhile. Returns the dialog.
 */
SaveFileDialog *openSaveDialog(QWidget *parent, const SaveDialogOptions &options, SaveFileDialog::Writer writer);

/**
 * The same with only filters: onChosen gets the path and the dialog closes, whatever happens next.
 */
void openSaveDialog(QWidget *parent, const QString &title, const QString &objectName, const QStringList &filters,
    std::function<void(const QString &path)> onChosen);

/**
 * A file name made of base and the parts, joined with "_", every character that is awkward in a file
 * name (space, "#", "/", brackets…) made "_": ("pass1", {"Battery #1 Temp"}, "png") -> "pass1_Battery_1_Temp.png".
 */
QString suggestedFileName(const QString &base, const QStringList &parts, const QString &suffix);
