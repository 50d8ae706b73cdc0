#include "ui/savedialog.h"

#include <QFileDialog>
#include <QFileInfo>

void openSaveDialog(QWidget *parent, const QString &title, const QString &objectName, const QStringList &filters,
    std::function<void(const QString &path)> onChosen)
{
    auto *dialog = new QFileDialog(parent, title);
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilters(filters);
    QObject::connect(
        dialog, &QFileDialog::fileSelected, parent, [dialog, onChosen = std::move(onChosen)](const QString &chosen) {
            QString path = chosen;
            if (QFileInfo(path).suffix().isEmpty()) {
                // The suffix of the chosen filter: "PNG image (*.png)" -> ".png".
                const QString filter = dialog->selectedNameFilter();
                path += filter.mid(filter.lastIndexOf(u'.')).chopped(1);
            }
            onChosen(path);
        });
    dialog->open();
}
