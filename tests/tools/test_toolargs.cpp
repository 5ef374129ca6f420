// The tools' command lines: what the parser refuses comes back as the argument the user typed, which the
// tools' messages quote.
#include "tools/toolargs.h"

#include <gtest/gtest.h>

namespace test_toolargs {

TEST(ToolArguments, RefusalsNameTheArgumentAsGiven)
{
    const struct
    {
        QStringList args;
        ArgumentFault::Kind kind;
        QString argument;
    } cases[] = {
        {{"in.stl", "-o", "out.gcode", "--threads", "2", "--verbose"}, ArgumentFault::None, ""},
        {{"in.stl", "-o=out.gcode", "-threads", "2"}, ArgumentFault::None, ""},
        {{"in.stl", "--bogus", "-o", "out.gcode"}, ArgumentFault::UnknownOption, "--bogus"},
        {{"in.stl", "-xyz"}, ArgumentFault::UnknownOption, "-xyz"},
        {{"in.stl", "--bogus=3"}, ArgumentFault::UnknownOption, "--bogus=3"},
        {{"in.stl", "--verbose=1"}, ArgumentFault::UnknownOption, "--verbose=1"},
        {{"in.stl", "-o"}, ArgumentFault::MissingValue, "-o"},
        {{"in.stl", "-o", "out.gcode", "--threads"}, ArgumentFault::MissingValue, "--threads"},
        // A value that looks like an option is still the value.
        {{"in.stl", "-o", "--threads"}, ArgumentFault::None, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QCommandLineParser parser;
        const QCommandLineOption out("o", "", "OUT"), threads("threads", "", "N"), verbose("verbose");
        const ArgumentFault fault = parseToolArguments(parser, {out, threads, verbose}, QStringList{"tool"} + c.args);
        EXPECT_EQ(fault.kind, c.kind);
        EXPECT_EQ(fault.argument, c.argument);
    }
}

} // namespace test_toolargs
