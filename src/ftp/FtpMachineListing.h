#pragma once

// A machine listing (MLSD) read into names and kinds. Each line is facts, one space, and the name
// exactly as sent: "type=dir;size=0;modify=20261218093000; notas de dezembro". Fact names and the
// type's values are read without regard to case; a fact without "=" is passed over.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TFtpListEntry {
    std::string Name;
    bool Folder = false;  // the server said type=dir; false for a file and for an entry it did not type

    bool operator==(const TFtpListEntry&) const = default;
};

// The entry of one line, or none for a line that names no entry to show: no space (malformed), an
// empty name, a NUL in the name (no command could carry it), or type=cdir / type=pdir (the folder
// itself and its parent, which a name listing leaves out too). A CR or LF left at the line's end
// is no part of the name.
std::optional<TFtpListEntry> ParseMachineListLine(std::string_view line);

// Every entry of a listing's text, its lines ended by CR LF, CR or LF, in the order sent.
std::vector<TFtpListEntry> ParseMachineListing(std::string_view text);
