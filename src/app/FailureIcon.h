#pragma once

#include <QIcon>

// The program's icon with a red mark in its lower right corner: the tray shows it after a failed
// automatic send, until the next one succeeds.
QIcon FailureIcon(const QIcon& icon);
