#pragma once
// The window's non-modal "save as" dialogs (chart image, exports for other tools).

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

/**
 * Opens a non-modal save dialog named objectName over parent, offering the name filters
 * ("PNG image (*.png)"). When a file is chosen, onChosen gets its path, with the selected filter's
 * suffix added where the name has none. The dialog deletes itself when it closes.
 */
void openSaveDialog(QWidget *parent, const QString &title, const QString &objectName, const QStringList &filters,
    std::function<void(const QString &path)> onChosen);
