#pragma once

// A damaged journal moved out of the way, whole, so that a new one can start in its place and the
// old one stays for whoever wants to look into it.

#include <ctime>
#include <string>
#include <sys/types.h>

// Which file a path names now: a program that finds the journal damaged sets aside only the file
// it found so, never one that another program has already started in its place.
struct TJournalFileId {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const TJournalFileId&) const = default;
};
TJournalFileId JournalFileId(const std::string& path);

// Renames the journal at `path` to a dated name beside it, "entregas.sqlite" to
// "entregas.danificado-2026-12-16-150412.sqlite" (with "-2", "-3"... when that is taken), its -wal
// and -shm first: a log left behind would be read into the new journal. Returns the new name.
// Throws EDeliveryJournalError when a rename fails.
std::string SetAsideJournal(const std::string& path, std::time_t when);
