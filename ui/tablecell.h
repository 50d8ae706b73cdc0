#pragma once
// A read-only cell of the windows' tables (Passes, Stations): selectable, numbers to the right.

#include <QString>
#include <QTableWidgetItem>

inline QTableWidgetItem *tableCell(const QString &text, bool number)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}
