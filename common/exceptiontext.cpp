/*
 * Rethrows a caught exception so that typed handlers can turn it into text, and strips a leading
 * function name from such texts.
 */
#include "common/exceptiontext.h"

#include <QRegularExpression>
#include <new>

QString exceptionText(std::exception_ptr error)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const QString &text) {
        return text;
    } catch (const char *text) {
        return QString::fromUtf8(text);
    } catch (const std::bad_alloc &) {
        // Handled before std::exception, its base class, which would otherwise catch it first.
        return QStringLiteral("out of memory");
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception type");
    }
}

QString readableReason(const QString &failure)
{
    // Anchored at the start: "A::b() no file" becomes "no file", while a name further in stays.
    static const QRegularExpression functionName("^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*\\(\\) ");
    return QString(failure).remove(functionName);
}
