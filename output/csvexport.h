#pragma once
// The CSV export: every record of the store as one ";"-separated line, for spreadsheets.
//
//   time;Battery #1 Temp;Battery #2 Temp;...;MTS_VBUS;<CR LF>
//   86400;71.76;-0.37;...;1.00;<CR LF>
//
// The header is "time;" and the 78 captions, each followed by ";". Each record line is the mission
// clock as a plain integer, ";", then the 78 values with two decimals, each followed by ";". Values
// are rounded from their exact binary value, halves away from zero; a value that rounds to zero is
// written without a sign (0.00, never -0.00). The decimal separator is the locale's; digits and the
// minus sign are ASCII, there is no digit grouping. Text is Latin-1, lines end with CR LF.

#include "core/outcome.h"
#include "core/recordstore.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <string>

class QIODevice;

/** The separator the export writes for a locale: its decimal point when that is one Latin-1 character, else ".". */
char csvDecimalSeparator(const QLocale &locale);

/** Appends value with two decimals (see above) and decimal separator to out; for speed, no QLocale involved. */
void appendFixed2(std::string &out, double value, char decimalSeparator);

/**
 * Writes the header (from 78 captions) and records 1..recordCount of store to an open device.
 * Returns false as soon as a write fails.
 */
bool writeCsv(QIODevice &device, const RecordStore &store, const QStringList &captions, const QLocale &locale);

/**
 * Writes the export to a file, replacing it only once the whole text is written (a failed export
 * leaves an older file of that name as it was); error says why one failed.
 */
Outcome writeCsvFile(const QString &path, const RecordStore &store, const QStringList &captions, const QLocale &locale);

/** The 78 captions of the channel catalogue, in channel order. */
QStringList catalogueCaptions();
