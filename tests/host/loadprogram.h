#pragma once
// Loads a program into a panel the way a person does: from a file, read, checked and converted by the panel.
#include "host/printer.h"
#include "tests/support/testsupport.h"

// Writes the program below the test's temporary folder under the name and loads that file into the panel.
inline void loadProgram(Printer &printer, const QByteArray &program, const QString &name = "program.gcode")
{
    printer.loadGCodeFile(testsupport::writeTempFile(name, program));
}
