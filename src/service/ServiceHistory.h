#pragma once

// remessor-service --historico: the delivery journal's attempts without a window, with the
// window's columns, words and filter, or its CSV export.

#include "delivery/journal/JournalTypes.h"
#include "service/ServiceArguments.h"

#include <ostream>
#include <string>
#include <vector>

// Prints the attempts of the journal at `journalPath` that `arguments` asks for (--filtro, --dia,
// --csv) to `out`, newest first, with `secret` (the password in the settings now) masked. The
// journal is only read: a service that delivers into it meanwhile goes on undisturbed. A journal
// that does not exist yet or cannot be read is said on `messageFd`. Returns the exit status: 0
// printed (also no row), 1 no journal or it could not be read or the output could not be written.
int PrintHistory(const TServiceArguments& arguments, const std::string& journalPath, const std::string& secret,
                 std::ostream& out, int messageFd);

// The rows as columns for a terminal: the headings, then one line per row, each column as wide as
// its widest cell (counted in characters), two blanks between them, the size aligned right.
void WriteHistoryTable(std::ostream& out, const std::vector<TJournalRow>& rows);
