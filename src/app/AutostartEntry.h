#pragma once

// The XDG autostart entry that starts the program hidden in the tray when the session starts:
// $XDG_CONFIG_HOME/autostart/NAME.desktop. Its being there is the option's state. No Qt.

#include <string>
#include <vector>

class TAutostartEntry {
public:
    // `program`: the absolute path of the program to start; `name`: the entry's file name without
    // ".desktop", one per settings file. `formerNames`: what earlier versions named the same
    // settings file's entry; such an entry counts as this one, and is replaced and removed with it.
    TAutostartEntry(std::string program, std::string name, std::vector<std::string> formerNames = {});

    std::string Path() const;
    // This entry, or one under a former name.
    bool Exists() const;
    // Writes the entry whole (a new file takes its place), then removes any under a former name,
    // so the session starts the program once. Throws EWriteError "Unable to write to %s".
    void Write() const;
    // Removes it, under any of its names; nothing to do when it is not there. Throws EWriteError
    // "Unable to write to %s".
    void Remove() const;
    // The entry's text: starts `program` with --minimized.
    std::string Content() const;

private:
    std::string PathOf(const std::string& name) const;
    void RemoveFormer() const;

    std::string program_;
    std::string name_;
    std::vector<std::string> formerNames_;
};

// One argument of a desktop entry's Exec key, quoted and escaped so that desktops read it back
// as this one argument, ready to stand in the file.
std::string ExecArgument(const std::string& argument);
