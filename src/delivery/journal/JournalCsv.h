#pragma once

// The history's rows as CSV for a spreadsheet: a header line, then one line per row, fields
// separated by ";" (the separator that spreadsheets set to Brazilian Portuguese expect), lines
// ending in CR LF, a field quoted when it holds ";", a quote or a line break. Times are local
// ("dd/mm/aaaa hh:mm:ss"), the outcome in words, names as their bytes.

#include "delivery/journal/JournalTypes.h"

#include <ostream>
#include <string>
#include <vector>

// "entregue", "falhou", "em andamento", "interrompida".
std::string OutcomeText(TAttemptOutcome outcome);
// A time in nanoseconds since 1970 as local "dd/mm/aaaa hh:mm:ss"; empty for 0.
std::string LocalTimeText(int64_t ns);
// Writes the header and the rows; throws EWriteError when the stream fails.
void WriteJournalCsv(std::ostream& out, const std::vector<TJournalRow>& rows);
// An export as a file holds it: the mark by which spreadsheets know the text is UTF-8, then
// WriteJournalCsv.
void WriteJournalCsvFile(std::ostream& out, const std::vector<TJournalRow>& rows);
