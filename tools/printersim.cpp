// A simulated printer on a pseudo-terminal, for tests, benchmarks and trying the host without hardware.
//
// printersim [--log FILE] [--fw N] [--crlf] [--samba-log FILE] [--samba-dump FILE]
//
// Prints "ready <terminal path>" once the host may open the path (at any baud rate). Answers every line
// with "ok"; M105 with "ok T:<head> B:<bed>" after the last M104/M109 and M140/M190; M1003 with
// "Morvanta version: 1.2.<N>" and then "ok". XON and XOFF bytes from the host are ignored, and the printer
// never sends them. The host may close and reopen the terminal as often as it likes.
// A dwell (G4) is answered once its P milliseconds or S seconds have passed. "heat <seconds> [quiet]" makes every
// M109 and M190 from then on take that long, reporting "T:<head> B:<bed>" every second meanwhile as most firmwares
// do, or, with "quiet", saying nothing until its "ok". M0 and M1 wait for the user: "go" answers them.
// Standard input takes one command a line: "say <bytes>" (C escapes \n \r \t \\ \xHH), "delay <ms>" before
// each answer, "mute" (answer nothing more), "drop" (close the terminal and exit), and the faults of a bad
// line: "lose <n>" (the next n answers get lost on the way), "noise <bytes>" (the next answer comes after
// these bytes), "gap <ms>" (noise goes out that long before its answer, in a write of its own), "flood <count>
// <bytes>" (sends count bytes of the bytes repeated), "buffer <n>" (see below). End of input exits.
// --crlf ends every answer with CR LF.
// --log writes each received line behind its time in seconds since the start and a TAB.
// Exits with status 3 when a line comes while the answer to the line before is still owed: the host must
// never have two lines unacknowledged. "buffer <n>" makes it a firmware with a command buffer instead: up to n lines
// that come while an answer is owed wait in it, each answered in order once the one before it is (after its own
// delay or dwell), and each is written on standard output as "held <line>" as it comes; one more line than the buffer
// holds ends it with status 3. The emergency commands are the exception, read as they arrive as an emergency
// parser reads them, busy or not, and never answered: M108 ends a wait for the user or a heat-up at once (its line is
// answered then), M410 stops the moves, M112 halts the printer, which from then on logs what it gets and answers
// nothing.
// The display board: after its erase request (answered "ok") and "M1106" (not answered) the line belongs to
// the display's boot loader, the serial side of sambasim, until "EXITSAMBA"; --samba-log and --samba-dump
// are sambasim's --log and --dump for it. The restart command is answered "start".
#include "common/gcodesim.h"
#include "common/utils.h"
#include "host/fw_tool/guardcommands.h"
#include "host/printerwire.h"
#include "tools/sambasim/sambadevice.h"
#include "tools/sambasim/simterminal.h"
#include "tools/toolargs.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int usage()
{
    std::fprintf(stderr, "usage: printersim [--log FILE] [--fw N] [--crlf] [--samba-log FILE] [--samba-dump FILE]\n");
    return 2;
}

// M108, M112 or M410 written as the firmware's emergency parser reads them: the code right behind the letter; 0 for
// any other line.
int emergencyCode(const std::string &line)
{
    if (line.size() < 4 || (line[0] != 'M' && line[0] != 'm'))
        return 0;
    const size_t end = line.find_first_not_of("0123456789", 1);
    const int code = std::atoi(line.substr(1, end == std::string::npos ? std::string::npos : end - 1).c_str());
    return code == 108 || code == 112 || code == 410 ? code : 0;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string unescape(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'n')
            out += '\n';
        else if (c == 'r')
            out += '\r';
        else if (c == 't')
            out += '\t';
        else if (c == 'x' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else
            out += c;
    }
    return out;
}

class PrinterSim
{
public:
    PrinterSim(FILE *log, int firmwareBuild, bool crlf, FILE *sambaLog, const std::string &sambaDump)
        : log(log), firmwareBuild(firmwareBuild), crlf(crlf), sambaLog(sambaLog), sambaDump(sambaDump)
    {
        parser.reset();
    }

    bool openTerminal();
    int run();

private:
    bool receive();
    void takeBytes(std::string bytes);
    void handleLine(const std::string &line);
    // Works on the line and answers it (now or when due).
    void work(const std::string &line);
    // The next line of the buffer, once nothing is owed.
    void workHeld();
    std::string answerTo(const std::string &line, int *dwellMs);
    bool control(const std::string &command);
    void deliver(const std::string &answer);
    void send(const std::string &bytes);
    void flood(const std::string &argument);
    void noteSentAcks(const std::string &bytes);
    void report();

    FILE *log;
    int firmwareBuild;
    bool crlf;
    FILE *sambaLog;
    std::string sambaDump;
    SimTerminal terminal;
    std::unique_ptr<SambaDevice> samba; // the display's boot loader holds the line
    const Clock::time_point started = Clock::now();

    GCodeParser parser; // follows the temperature targets
    std::string received;
    bool owed = false; // a line came and its answer has not gone out
    bool muted = false;
    int delayMs = 0;
    std::string dueAnswer;
    Clock::time_point dueAt;
    bool answerDue = false;
    int answersToLose = 0;
    std::string noise; // goes out before the next answer
    int gapMs = 0;     // between the noise and its answer
    int heatMs = 0;    // how long M109 and M190 take
    bool heatQuiet = false;
    bool heating = false; // a heat-up's answer is due: temperatures are reported meanwhile unless quiet
    Clock::time_point nextReportAt;
    bool userWaiting = false; // M0 or M1 waits for "go"
    bool halted = false;      // after M112
    int bufferLines = 0;      // lines that may wait while an answer is owed
    std::deque<std::string> held;

    // Where our own output stands, so that an acknowledgement sent with "say" pays what is owed.
    bool sentInFrame = false;
    std::string sentLine;

    std::string input;
    int exitStatus = -1;
};

bool PrinterSim::openTerminal()
{
    return terminal.open("printersim");
}

int PrinterSim::run()
{
    std::printf("%s%s\n", printerwire::SimReady, terminal.path.c_str());
    std::fflush(stdout);
    while (exitStatus < 0) {
        int timeout = -1;
        const auto millisUntil = [](Clock::time_point at) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at - Clock::now()).count();
            return int(std::max<long long>(left, 0));
        };
        if (answerDue)
            timeout = millisUntil(dueAt);
        if (!owed && !held.empty())
            timeout = 0;
        if (answerDue && heating && !heatQuiet)
            timeout = std::min(timeout, millisUntil(nextReportAt));
        pollfd fds[2] = {{terminal.master, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR) {
            std::perror("printersim: poll");
            return 1;
        }
        if (answerDue && Clock::now() >= dueAt) {
            answerDue = false;
            heating = false;
            deliver(dueAnswer);
        } else if (answerDue && heating && !heatQuiet && Clock::now() >= nextReportAt) {
            report();
        }
        // Control first: a command given before the host's next line applies to that line.
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char chunk[4096];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0)
                exitStatus = 0;
            else
                input.append(chunk, size_t(n));
            for (size_t lf; exitStatus < 0 && (lf = input.find('\n')) != std::string::npos;) {
                const std::string command = input.substr(0, lf);
                input.erase(0, lf + 1);
                if (!control(command))
                    exitStatus = 0;
            }
        }
        if (exitStatus < 0 && (fds[0].revents & POLLIN) && !receive())
            return 1;
        workHeld();
    }
    if (log)
        std::fflush(log);
    return exitStatus;
}

bool PrinterSim::receive()
{
    char chunk[4096];
    const ssize_t n = ::read(terminal.master, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (n <= 0) {
        std::perror("printersim: read");
        return false;
    }
    takeBytes(std::string(chunk, size_t(n)));
    if (log)
        std::fflush(log);
    return true;
}

// Lines for the printer's firmware, or the boot loader's bytes while it holds the line.
void PrinterSim::takeBytes(std::string bytes)
{
    while (!bytes.empty() && exitStatus < 0) {
        if (samba) {
            const std::string answer = samba->feed(bytes.data(), bytes.size());
            if (!terminal.writeAll(answer))
                std::perror("printersim: write");
            if (samba->restarted && !sambaDump.empty() && !samba->writeDump(sambaDump))
                std::perror(sambaDump.c_str());
            if (!samba->left)
                return;
            bytes = samba->leftover;
            samba.reset();
            received.clear();
            continue;
        }
        size_t used = 0;
        while (used < bytes.size() && !samba && exitStatus < 0) {
            const char c = bytes[used++];
            if (c == printerwire::Xon || c == printerwire::Xoff)
                continue;
            if (c != '\n') {
                received += c;
                continue;
            }
            std::string line;
            line.swap(received);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                handleLine(line);
        }
        bytes.erase(0, used);
    }
}

void PrinterSim::handleLine(const std::string &line)
{
    if (log) {
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        std::fprintf(log, "%.3f\t%s\n", seconds, line.c_str());
        // Before the answer: whoever got the answer finds the line in the log.
        std::fflush(log);
    }
    if (const int code = emergencyCode(line)) {
        if (code == 112) {
            halted = true;
            held.clear();
            answerDue = userWaiting = heating = false;
        } else if (code == 108 && (userWaiting || (answerDue && heating))) {
            userWaiting = answerDue = heating = false;
            deliver(dueAnswer);
        }
        return;
    }
    if (halted)
        return;
    // The lines before it go first.
    workHeld();
    if (owed && int(held.size()) < bufferLines) {
        held.push_back(line);
        std::printf("%s %s\n", printerwire::SimHeld, line.c_str());
        std::fflush(stdout);
        return;
    }
    if (owed) {
        std::fprintf(stderr, "printersim: \"%s\" came while the answer to the line before was owed\n", line.c_str());
        exitStatus = printerwire::SimUnackedExit;
        return;
    }
    work(line);
}

void PrinterSim::workHeld()
{
    while (exitStatus < 0 && !owed && !halted && !held.empty()) {
        const std::string line = held.front();
        held.pop_front();
        work(line);
    }
}

void PrinterSim::work(const std::string &line)
{
    if (line == fwguard::DisplayBootLoader) {
        // The display's boot loader answers from now on, and nothing is owed to the printer.
        samba = std::make_unique<SambaDevice>(SambaDevice::Link::Uart, SambaFaults(), sambaLog);
        samba->origin = started;
        return;
    }
    owed = true;
    heating = false;
    int dwellMs = 0;
    std::string answer = line == fwguard::Restart ? std::string(printerwire::Restart) + "\n" : answerTo(line, &dwellMs);
    if (muted)
        return;
    if (crlf)
        for (size_t lf = 0; (lf = answer.find('\n', lf)) != std::string::npos; lf += 2)
            answer.insert(lf, 1, '\r');
    if (userWaiting) {
        dueAnswer = answer;
        return;
    }
    if (heating) {
        dwellMs += heatMs;
        nextReportAt = Clock::now() + std::chrono::seconds(1);
    }
    if (delayMs + dwellMs <= 0) {
        deliver(answer);
        return;
    }
    dueAnswer = answer;
    dueAt = Clock::now() + std::chrono::milliseconds(delayMs + dwellMs);
    answerDue = true;
}

std::string PrinterSim::answerTo(const std::string &line, int *dwellMs)
{
    bool temperatures = false, version = false;
    for (const char *cur = line.c_str(); *cur;) {
        parser.parseCommand(&cur);
        const int m = 'M' - 'A', g = 'G' - 'A', p = 'P' - 'A', s = 'S' - 'A';
        if (parser.has[m]) {
            const int code = roundToInt(parser.param[m]);
            temperatures = temperatures || code == 105;
            version = version || code == 1003;
            heating = heating || ((code == 109 || code == 190) && heatMs > 0);
        }
        if (parser.has[g] && roundToInt(parser.param[g]) == 4)
            *dwellMs += std::max(parser.has[p] ? roundToInt(parser.param[p]) : 0,
                                 parser.has[s] ? roundToInt(parser.param[s] * 1000) : 0);
    }
    // M0 and M1 with their number written: "M" alone, or "M 104", is no wait.
    const size_t digits = line.find_first_not_of("0123456789", 1);
    const std::string number = line.substr(1, digits == std::string::npos ? std::string::npos : digits - 1);
    userWaiting = (line[0] == 'M' || line[0] == 'm') && !number.empty() && std::atoi(number.c_str()) <= 1;
    std::string answer;
    if (version)
        answer += std::string(printerwire::VersionReply) + "1.2." + std::to_string(firmwareBuild) + "\n";
    answer += printerwire::Ack;
    if (temperatures)
        answer += std::string(" ") + printerwire::TemperatureHead + std::to_string(roundToInt(parser.headTemp)) + " " +
                  printerwire::TemperatureBed + std::to_string(roundToInt(parser.bedTemp));
    return answer + "\n";
}

// The printer has answered, whatever of it reaches the host.
void PrinterSim::deliver(const std::string &answer)
{
    if (answersToLose > 0) {
        --answersToLose;
    } else if (gapMs > 0 && !noise.empty()) {
        // The answer follows on its own; the line stays owed until it has gone.
        send(noise);
        noise.clear();
        dueAnswer = answer;
        dueAt = Clock::now() + std::chrono::milliseconds(gapMs);
        answerDue = true;
        return;
    } else {
        send(noise + answer);
    }
    noise.clear();
    owed = false;
}

// A heating firmware tells how far it has come, on a line of its own.
void PrinterSim::report()
{
    send(std::string(printerwire::TemperatureHead) + std::to_string(roundToInt(parser.headTemp)) + " " +
         printerwire::TemperatureBed + std::to_string(roundToInt(parser.bedTemp)) + (crlf ? "\r\n" : "\n"));
    nextReportAt = Clock::now() + std::chrono::seconds(1);
}

void PrinterSim::flood(const std::string &argument)
{
    const size_t space = argument.find(' ');
    long long left = std::atoll(argument.substr(0, space).c_str());
    const std::string pattern = space == std::string::npos ? std::string() : unescape(argument.substr(space + 1));
    if (pattern.empty() || terminal.master < 0)
        return;
    std::string chunk;
    while (chunk.size() < 65536)
        chunk += pattern;
    for (; left > 0; left -= (long long)(chunk.size())) {
        if (left < (long long)(chunk.size()))
            chunk.resize(size_t(left));
        if (!terminal.writeAll(chunk)) {
            std::perror("printersim: write");
            return;
        }
    }
}

void PrinterSim::send(const std::string &bytes)
{
    if (terminal.master < 0)
        return;
    noteSentAcks(bytes);
    if (!terminal.writeAll(bytes))
        std::perror("printersim: write");
}

// An "ok" line or a "start" on our text channel answers the owed line, whoever asked for it.
void PrinterSim::noteSentAcks(const std::string &bytes)
{
    for (const char c : bytes) {
        if (c == printerwire::FrameOpen || c == printerwire::FrameClose) {
            sentInFrame = c == printerwire::FrameOpen;
            continue;
        }
        if (sentInFrame)
            continue;
        if (c != '\n') {
            sentLine += c;
            continue;
        }
        if (!sentLine.empty() && sentLine.back() == '\r')
            sentLine.pop_back();
        if (sentLine == printerwire::Ack || sentLine.rfind(printerwire::AckWithData, 0) == 0 ||
            sentLine == printerwire::Restart) {
            owed = false;
            answerDue = false;
        }
        sentLine.clear();
    }
}

bool PrinterSim::control(const std::string &command)
{
    const size_t space = command.find(' ');
    const std::string word = command.substr(0, space);
    const std::string argument = space == std::string::npos ? std::string() : command.substr(space + 1);
    if (word == printerwire::SimSay) {
        send(unescape(argument));
    } else if (word == printerwire::SimDelay) {
        delayMs = std::atoi(argument.c_str());
    } else if (word == printerwire::SimMute) {
        muted = true;
        answerDue = false;
    } else if (word == printerwire::SimLose) {
        answersToLose = std::atoi(argument.c_str());
    } else if (word == printerwire::SimNoise) {
        noise = unescape(argument);
    } else if (word == printerwire::SimGap) {
        gapMs = std::atoi(argument.c_str());
    } else if (word == printerwire::SimHeat) {
        heatMs = int(std::atof(argument.c_str()) * 1000);
        heatQuiet = argument.find(printerwire::SimHeatQuiet) != std::string::npos;
    } else if (word == printerwire::SimGo) {
        if (userWaiting) {
            userWaiting = false;
            deliver(dueAnswer);
        }
    } else if (word == printerwire::SimBuffer) {
        bufferLines = std::max(0, std::atoi(argument.c_str()));
    } else if (word == printerwire::SimFlood) {
        flood(argument);
    } else if (word == printerwire::SimDrop) {
        terminal.close();
        return false;
    } else if (!word.empty()) {
        std::fprintf(stderr, "printersim: unknown command \"%s\"\n", command.c_str());
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList args = argumentList(argc, argv);
    const QCommandLineOption logOption("log", "", "FILE"), fw("fw", "", "N"), crlf(printerwire::SimCrLf),
        sambaLogOption("samba-log", "", "FILE"), sambaDumpOption("samba-dump", "", "FILE");
    QCommandLineParser parser;
    if (parseToolArguments(parser, {logOption, fw, crlf, sambaLogOption, sambaDumpOption}, args).kind !=
            ArgumentFault::None ||
        !parser.positionalArguments().isEmpty())
        return usage();
    const QByteArray logPath = parser.value(logOption).toLocal8Bit();
    const QByteArray sambaLogPath = parser.value(sambaLogOption).toLocal8Bit();
    const std::string sambaDump = parser.value(sambaDumpOption).toLocal8Bit().toStdString();
    const int firmwareBuild = std::atoi(parser.value(fw).toLocal8Bit().constData());
    FILE *log = nullptr;
    if (parser.isSet(logOption) && !(log = std::fopen(logPath.constData(), "w"))) {
        std::perror(logPath.constData());
        return 1;
    }
    FILE *sambaLog = nullptr;
    if (parser.isSet(sambaLogOption) && !(sambaLog = std::fopen(sambaLogPath.constData(), "w"))) {
        std::perror(sambaLogPath.constData());
        return 1;
    }
    PrinterSim sim(log, firmwareBuild, parser.isSet(crlf), sambaLog, sambaDump);
    if (!sim.openTerminal())
        return 1;
    const int status = sim.run();
    if (log)
        std::fclose(log);
    if (sambaLog)
        std::fclose(sambaLog);
    return status;
}
