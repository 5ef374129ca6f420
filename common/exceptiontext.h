#pragma once
// The text by which a caught exception is reported, the same for the application's report box, the document
// operations and the command-line tools.
#include <QString>
#include <exception>

// A QString as it is, a C string read as UTF-8 (a null pointer gives an empty text), "out of memory" for a failed
// allocation, a standard exception's what(), anything else "unknown exception type". Inside a catch block the
// default is the exception being handled; an empty pointer gives an empty text.
QString exceptionText(std::exception_ptr error = std::current_exception());

// A reason as a person reads it: without the name of the function that gave it ("Project::loadFromStr() ").
QString readableReason(const QString &failure);
