/*
 * Throws one value of each kind and checks the text exceptionText gives, first for the exception
 * being handled, then for one passed in as a pointer.
 */
#include "common/exceptiontext.h"

#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

namespace test_exceptiontext {

TEST(ExceptionText, EachThrownKindGivesItsText)
{
    struct Case
    {
        // Each case throws for itself, because the static type at the throw selects the handler.
        std::function<void()> raise;
        const char *text;
    };
    const Case cases[] = {
        {[] { throw QStringLiteral("Project::loadFromStr() Invalid file signature."); },
         "Project::loadFromStr() Invalid file signature."},
        {[] { throw "FATAL ERROR: Already slicing."; }, "FATAL ERROR: Already slicing."},
        {[] { throw u8"Grüße"; }, "Grüße"},
        {[] { throw static_cast<const char *>(nullptr); }, ""},
        {[] { throw std::runtime_error("disk full"); }, "disk full"},
        {[] { throw std::bad_alloc(); }, "out of memory"},
        {[] { throw 42; }, "unknown exception type"},
    };
    for (const Case &c : cases) {
        // A raise that returned normally would leave this text and fail, even where the expected
        // text is empty.
        QString text = QStringLiteral("not caught");
        try {
            c.raise();
        } catch (...) {
            // Must run inside the handler, while the exception is still the current one.
            text = exceptionText();
        }
        EXPECT_EQ(text, QString::fromUtf8(c.text));
    }
    EXPECT_TRUE(exceptionText(std::exception_ptr()).isEmpty());
    EXPECT_EQ(exceptionText(std::make_exception_ptr(QStringLiteral("stored"))), "stored");
}

} // namespace test_exceptiontext
