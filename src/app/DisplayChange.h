#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What is to change on the window's progress display: the status label, the bar, the batch's file
// counter, the file under way (in the status bar and the tray's tip) and new log lines. Changes that arrive faster than the window paints are merged: a later
// value replaces an earlier one, log lines add up.
struct TDisplayChange {
    std::optional<QString> label;
    std::optional<int> bar;
    std::optional<QString> counter;
    // The file under way changed (started, moved, ended): its line is made when painted, from the
    // newest state, not at every block.
    bool transfer = false;
    QStringList log;

    bool Empty() const { return !label && !bar && !counter && !transfer && log.isEmpty(); }
    void Merge(const TDisplayChange& later)
    {
        if (later.label)
            label = later.label;
        if (later.bar)
            bar = later.bar;
        if (later.counter)
            counter = later.counter;
        transfer = transfer || later.transfer;
        log += later.log;
    }
};
