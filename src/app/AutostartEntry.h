#pragma once

// The XDG autostart entry that starts the program hidden in the tray when the session starts:
// $XDG_CONFIG_HOME/autostart/NAME.desktop. Its being there is the option's state. No Qt.

#include <string>

class TAutostartEntry {
public:
    // `program`: the absolute path of the program to start; `name`: the entry's file name without
    // ".desktop", one per settings file.
    TAutostartEntry(std::string program, std::string name);

    std::string Path() const;
    bool Exists() const;
    // Writes the entry whole (a new file takes its place). Throws EWriteError "Unable to write to %s".
    void Write() const;
    // Removes it; nothing to do when it is not there. Throws EWriteError "Unable to write to %s".
    void Remove() const;
    // The entry's text: starts `program` with --minimized.
    std::string Content() const;

private:
    std::string program_;
    std::string name_;
};

// One argument of a desktop entry's Exec key, quoted and escaped so that desktops read it back
// as this one argument, ready to stand in the file.
std::string ExecArgument(const std::string& argument);
