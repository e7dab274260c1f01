#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What is to change on the window's progress display: the status label, the bar, the batch's file
// counter and new log lines. Changes that arrive faster than the window paints are merged: a later
// value replaces an earlier one, log lines add up.
struct TDisplayChange {
    std::optional<QString> label;
    std::optional<int> bar;
    std::optional<QString> counter;
    QStringList log;

    bool Empty() const { return !label && !bar && !counter && log.isEmpty(); }
    void Merge(const TDisplayChange& later)
    {
        if (later.label)
            label = later.label;
        if (later.bar)
            bar = later.bar;
        if (later.counter)
            counter = later.counter;
        log += later.log;
    }
};
