#pragma once
// The command lines of the headless tools, read by QCommandLineParser. A long option may be written with one
// dash as well ("-o", "-threads"), and "--name=value" gives a value. What the parser refuses comes back as the
// argument that was given, so that each tool says it in its own words.
#include "common/files.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QStringList>

struct ArgumentFault
{
    enum Kind { None, UnknownOption, MissingValue };
    Kind kind = None;
    QString argument; // as given: "--thread", "-o", "--verbose=1"
};

namespace toolargs {

// The option that an argument names: "--size=3" and "-size" name "size".
inline QString optionName(const QString &argument)
{
    const int dashes = argument.startsWith("--") ? 2 : 1;
    return argument.mid(dashes).section('=', 0, 0);
}

inline bool isOptionLike(const QString &argument)
{
    return argument.size() > 1 && argument.startsWith('-') && argument != "--";
}

} // namespace toolargs

// The arguments of main as text, for a tool that runs without an application object.
inline QStringList argumentList(int argc, char **argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

// Adds the options to the parser and parses args (the program's name first).
inline ArgumentFault parseToolArguments(QCommandLineParser &parser, const QList<QCommandLineOption> &options,
                                        const QStringList &args)
{
    using namespace toolargs;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(options);
    if (parser.parse(args))
        return {};
    const QStringList given = args.mid(1);
    for (const QString &unknown : parser.unknownOptionNames())
        for (const QString &argument : given)
            if (isOptionLike(argument) && optionName(argument) == unknown)
                return {ArgumentFault::UnknownOption, argument};
    // Whether the argument names one of the options, and one that takes a value.
    const auto names = [&](const QString &argument, bool withValue) {
        for (const QCommandLineOption &option : options)
            if (option.valueName().isEmpty() != withValue && option.names().contains(optionName(argument)))
                return isOptionLike(argument);
        return false;
    };
    // An option that wants a value stops the parser only as the last argument.
    if (!given.isEmpty() && !given.last().contains('=') && names(given.last(), true))
        return {ArgumentFault::MissingValue, given.last()};
    // Else a switch was given a value, which makes it no option of the tool.
    for (const QString &argument : given)
        if (argument.contains('=') && names(argument, false))
            return {ArgumentFault::UnknownOption, argument};
    return {ArgumentFault::UnknownOption, parser.errorText()};
}

// The refusal of one file named as two outputs (by the same path, two spellings of it, or a link): the second
// write would leave only one of them. Empty when every output is a file of its own.
inline QString outputNamedTwiceFault(const QStringList &outputs)
{
    // A file that does not exist yet is told by its folder, links followed, and its name.
    const auto place = [](const QString &path) {
        const QFileInfo info(path);
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        return (folder.isEmpty() ? QDir::cleanPath(info.absolutePath()) : folder) + '/' + info.fileName();
    };
    for (int i = 0; i < outputs.size(); ++i)
        for (int j = i + 1; j < outputs.size(); ++j)
            if (place(outputs[i]) == place(outputs[j]) || isSameFile(outputs[i], outputs[j]))
                return QString("the outputs \"%1\" and \"%2\" are the same file, which would hold only the last image "
                               "written")
                    .arg(outputs[i], outputs[j]);
    return {};
}

// The refusal of an output that is one of the files a tool reads (by the same path, through a link or as a hard
// link): writing it would destroy the input. Empty when it is none of them.
inline QString outputIsInputFault(const QString &output, const QStringList &inputs)
{
    for (const QString &input : inputs)
        if (!input.isEmpty() && isSameFile(output, input))
            return QString("the output \"%1\" is the same file as the input \"%2\", which writing it would destroy")
                .arg(output, input);
    return {};
}
