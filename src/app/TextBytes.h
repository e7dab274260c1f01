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

// A text's UTF-8 bytes. Plain ASCII, as most file names are, is copied straight across: a send
// request of a hundred thousand names would otherwise make and drop a byte array for each.
inline std::string Utf8Bytes(const QString& text)
{
    std::string bytes(static_cast<size_t>(text.size()), '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit >= 0x80)
            return text.toUtf8().toStdString();
        bytes[static_cast<size_t>(i)] = static_cast<char>(unit);
    }
    return bytes;
}

// A file name's bytes in a form a person can read: UTF-8 when they are that, else the Windows
// code page that names copied from Windows shares come in (Latin-1 with the letters of 0x80 to
// 0x9F), so "relat\xf3rio.xml" shows as "relatório.xml". For showing only: the bytes stay the name.
QString ReadableName(const std::string& bytes);
