#pragma once

// Text crosses between the window (QString) and everything below it (byte strings) here, in the
// local 8-bit encoding.

#include <QFile>
#include <QString>

#include <string>

inline QString Text(const std::string& bytes)
{
    return QString::fromLocal8Bit(bytes);
}

inline std::string Bytes(const QString& text)
{
    return text.toLocal8Bit().toStdString();
}

// A local file name as the file system spells it.
inline std::string FileNameBytes(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}
