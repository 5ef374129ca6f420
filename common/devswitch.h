#pragma once
// Developer switches are marker files. Their names are the historic drive paths ("c:/escale",
// "c:/hdConsts.dat", ...); here each lives under its file name in the program's data folder.
#include <QString>

// The local path that stands for a switch name such as "c:/escale".
QString devSwitchPath(const QString &switchName);
