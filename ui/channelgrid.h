#pragma once
// Moving through the channel grid of a tab with the arrow keys.

#include <Qt>

/**
 * The channel an arrow key leads to from channel, within the grid of the channel's own tab: Up and
 * Down to the row above or below in the same column, Left and Right to the neighbouring column,
 * wrapping to the end of the previous row or the start of the next one. Returns -1 where the key
 * leads out of the grid, for a hidden channel and for any other key.
 */
int gridNeighbour(int channel, Qt::Key key);
