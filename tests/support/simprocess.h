#pragma once
// Starting a device simulator (printersim, sambasim) as a process for a test.
#include <QProcess>
#include <QString>

namespace testsupport {

// Full path of a simulator program: beside the test binary, or in STRATEL_TOOLS_DIR when that is set.
QString simulatorProgram(const QString &name);

// Starts the process as set up and waits for its "ready <terminal path>" line; returns the terminal under a name
// of the test's own in the temporary folder, which stops leading to it when the simulator ends; an empty string
// when the simulator does not start or says anything else first.
QString startSimulator(QProcess &process);

// The name of the lock file a serial port takes for the path: the path as it stands below /dev, its slashes made
// underscores, after "LCK..".
QString portLockFileName(const QString &path);

} // namespace testsupport
