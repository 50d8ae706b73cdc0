/*
 * Finds where an arrow key leads by stepping the row or column of the channel's catalogue place
 * and asking the catalogue which channel sits at the new place in the same tab.
 */
#include "ui/channelgrid.h"

#include "core/channelcatalogue.h"

int gridNeighbour(int channel, Qt::Key key)
{
    if (channel < 0 || channel >= ChannelCount)
        return -1;
    const ChannelPlace place = ChannelCatalogue::channel(channel).place;
    if (place.tab == ChannelTab::Hidden)
        return -1;
    constexpr int Columns = 3;
    int row = place.row;
    int column = place.column;
    switch (key) {
    case Qt::Key_Up:
        --row;
        break;
    case Qt::Key_Down:
        ++row;
        break;
    case Qt::Key_Left:
        // Columns run 1 to 3: Left from column 1 goes to column 3 of the row above, and Right from
        // column 3 goes to column 1 of the row below.
        if (--column < 1) {
            column = Columns;
            --row;
        }
        break;
    case Qt::Key_Right:
        if (++column > Columns) {
            column = 1;
            ++row;
        }
        break;
    default:
        return -1;
    }
    // Rows are 1-based, so wrapping past the first or last row gives -1.
    if (row < 1 || row > ChannelCatalogue::gridRows(place.tab))
        return -1;
    return ChannelCatalogue::channelAt(place.tab, row, column);
}
