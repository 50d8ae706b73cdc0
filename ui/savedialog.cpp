/*
 * Implements a save dialog that stays open when writing fails, plus helpers to open one and to
 * build a file name. On acceptance, accept() sets the selected filter's suffix as the default
 * suffix. QFileDialog::accept then emits fileSelected, and write() passes pathFor's path to the
 * writer and keeps its answer in m_error. done() reads that answer: it closes the dialog, or shows
 * the answer in a label under the dialog's grid.
 */
#include "ui/savedialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QRegularExpression>

namespace {

/** The first suffix of a name filter: "PNG image (*.png)" -> "png"; empty for "All files (*)". */
QString filterSuffix(const QString &filter)
{
    // Captures the first "*." suffix up to a space or ")": "Images (*.jpg *.png)" gives "jpg";
    // "All files (*)" has no "*." and yields an empty text.
    static const QRegularExpression firstSuffix(QStringLiteral("\\*\\.([^ )]+)"));
    const QRegularExpressionMatch match = firstSuffix.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

SaveFileDialog::SaveFileDialog(QWidget *parent, const SaveDialogOptions &options, Writer writer)
    : QFileDialog(parent, options.title)
    , m_writer(std::move(writer))
{
    setObjectName(options.objectName);
    // done() places its error label in the widget dialog's grid layout, which a native dialog
    // would not provide.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setNameFilters(options.filters);
    if (!options.selectedFilter.isEmpty())
        selectNameFilter(options.selectedFilter);
    if (!options.folder.isEmpty())
        setDirectory(options.folder);
    if (!options.suggestedName.isEmpty())
        selectFile(options.suggestedName);
    // Emitted by accept() just before it closes the dialog; done() keeps it open when writing failed.
    connect(this, &QFileDialog::fileSelected, this, &SaveFileDialog::write);
}

SaveFileDialog::~SaveFileDialog() = default;

QString SaveFileDialog::errorText() const
{
    return m_error;
}

QString SaveFileDialog::pathFor(const QString &chosen) const
{
    const QString suffix = filterSuffix(selectedNameFilter());
    // A suffix is added only when the name has none and the filter has one. "chart" under "PNG
    // image (*.png)" becomes "chart.png", while "chart.jpg" stays as it is.
    return QFileInfo(chosen).suffix().isEmpty() && !suffix.isEmpty() ? chosen + u'.' + suffix : chosen;
}

void SaveFileDialog::write(const QString &chosen)
{
    // Each attempt overwrites m_error, so a later success clears an earlier refusal. With no
    // writer the answer is empty and the dialog closes.
    m_error = m_writer ? m_writer(pathFor(chosen)) : QString();
}

void SaveFileDialog::accept()
{
    // The chosen filter's suffix is added by the dialog itself, so that its question before replacing a
    // file is asked about the file that is written.
    setDefaultSuffix(filterSuffix(selectedNameFilter()));
    QFileDialog::accept();
}

void SaveFileDialog::done(int result)
{
    // A rejection always closes the dialog; an acceptance closes it only when the last write gave
    // no error.
    if (result != QDialog::Accepted || m_error.isEmpty()) {
        QFileDialog::done(result);
        return;
    }
    // Stays open with the reason, the name as typed, so it can be corrected.
    if (!m_errorLabel) {
        m_errorLabel = new QLabel(this);
        m_errorLabel->setObjectName(QStringLiteral("saveError"));
        m_errorLabel->setWordWrap(true);
        m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QPalette red = m_errorLabel->palette();
        red.setColor(QPalette::WindowText, Qt::darkRed);
        m_errorLabel->setPalette(red);
        // The label gets a new row spanning every column; without a grid layout it is not placed
        // in any layout.
        if (auto *grid = qobject_cast<QGridLayout *>(layout()))
            grid->addWidget(m_errorLabel, grid->rowCount(), 0, 1, grid->columnCount());
    }
    m_errorLabel->setText(m_error);
    m_errorLabel->show();
}

SaveFileDialog *openSaveDialog(QWidget *parent, const SaveDialogOptions &options, SaveFileDialog::Writer writer)
{
    auto *dialog = new SaveFileDialog(parent, options, std::move(writer));
    // The returned pointer is valid only until the dialog closes and deletes itself.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    dialog->show();
    return dialog;
}

void openSaveDialog(QWidget *parent, const QString &title, const QString &objectName, const QStringList &filters,
    std::function<void(const QString &path)> onChosen)
{
    // Wraps onChosen in a writer that always answers empty, so the dialog closes after the
    // callback whatever it did.
    openSaveDialog(parent, SaveDialogOptions { title, objectName, filters, {}, {}, {} },
        [onChosen = std::move(onChosen)](const QString &path) {
            if (onChosen)
                onChosen(path);
            return QString();
        });
}

QString suggestedFileName(const QString &base, const QStringList &parts, const QString &suffix)
{
    // Each run of other characters becomes one "_", then leading and trailing "_" are cut:
    // "Battery #1 Temp" gives "Battery_1_Temp". Pieces left empty are dropped, and the fallback
    // name is used only when all are empty.
    static const QRegularExpression awkward(QStringLiteral("[^A-Za-z0-9._+-]+"));
    QStringList pieces { base };
    pieces += parts;
    for (QString &piece : pieces) {
        piece.replace(awkward, QStringLiteral("_"));
        while (piece.startsWith(u'_'))
            piece.remove(0, 1);
        while (piece.endsWith(u'_'))
            piece.chop(1);
    }
    pieces.removeAll(QString());
    QString name = pieces.isEmpty() ? QStringLiteral("korvex7") : pieces.join(u'_');
    return suffix.isEmpty() ? name : name + u'.' + suffix;
}
