#pragma once
// What stands at a path, for the tests of what the tools write where.
#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace filekinds {

// Without following a link: 'f' file, 'l' link, 'p' FIFO, 'c' character device, 'b' block device, 'd' folder,
// '-' nothing.
inline char kindAt(const QString &path)
{
    struct stat st;
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return '-';
    return S_ISREG(st.st_mode)    ? 'f'
           : S_ISLNK(st.st_mode)  ? 'l'
           : S_ISFIFO(st.st_mode) ? 'p'
           : S_ISCHR(st.st_mode)  ? 'c'
           : S_ISBLK(st.st_mode)  ? 'b'
           : S_ISDIR(st.st_mode)  ? 'd'
                                  : '?';
}

} // namespace filekinds
