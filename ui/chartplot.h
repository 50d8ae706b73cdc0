#pragma once
// QCustomPlot's header under this project's settings: include this instead of <qcustomplot.h>.

// The project builds with QT_NO_FOREACH; two templates in the header still use foreach, so they get a
// range-based for in its place while the header is read.
#if defined(QT_NO_FOREACH) && !defined(foreach)
#define foreach(variable, container) for (variable : container)
#define KORVEX7_CHARTPLOT_FOREACH
#endif

#include <qcustomplot.h>

#ifdef KORVEX7_CHARTPLOT_FOREACH
#undef foreach
#undef KORVEX7_CHARTPLOT_FOREACH
#endif
