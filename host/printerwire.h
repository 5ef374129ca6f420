#pragma once
// The bytes and texts of the serial protocol between the host and a printer, and the control words of the
// simulated printer (tools/printersim) that tests and benchmarks drive it with.

namespace printerwire {

// Printer to host: bytes between these two belong to the binary channel, all others to the text channel.
constexpr char FrameOpen = '@';
constexpr char FrameClose = '#';
// Software flow control bytes; the printer never sends them as data.
constexpr char Xon = 0x11;
constexpr char Xoff = 0x13;

// Reply lines, compared byte for byte without the line feed.
constexpr char Ack[] = "ok";          // acknowledges the one outstanding text line
constexpr char AckWithData[] = "ok "; // an acknowledgement that carries a report, "ok T:215 B:60"
constexpr char Restart[] = "start";   // the printer has (re)started
constexpr char Fault[] = "!!";        // hardware fault, alone or followed by a space and a text
constexpr char FaultWithText[] = "!! ";
constexpr char ErrorPrefix[] = "Error:";
// The firmware's keep-alive while it works on the line it was sent ("echo:busy: processing"): no answer, but word of
// the line, which has not been lost.
constexpr char BusyPrefix[] = "echo:busy:";

// Asked when a line has waited long without a byte from the printer: a harmless query whose answer stands
// in for a reply that was lost or garbled on the way.
constexpr char SilenceQuery[] = "M105";

// The firmware's version report, answering M1003 before its "ok".
constexpr char VersionReply[] = "Morvanta version: ";
constexpr char TemperatureHead[] = "T:";
constexpr char TemperatureBed[] = "B:";

// The simulated printer prints SimReady and the path of its pseudo-terminal once it listens, then takes
// one control command a line on standard input.
constexpr char SimReady[] = "ready ";
constexpr char SimSay[] = "say";     // say <bytes>: sends the bytes (C escapes \n \r \t \\ \xHH)
constexpr char SimDelay[] = "delay"; // delay <ms>: answers that long after each line
constexpr char SimMute[] = "mute";   // answers nothing from now on
constexpr char SimDrop[] = "drop";   // closes the pseudo-terminal and exits
constexpr char SimLose[] = "lose";   // lose <n>: the next n answers are lost on the way to the host
constexpr char SimNoise[] = "noise"; // noise <bytes>: the next answer comes after these bytes (escapes as say)
constexpr char SimGap[] = "gap";     // gap <ms>: noise goes out that long before its answer, in a write of its own
constexpr char SimFlood[] = "flood"; // flood <count> <bytes>: sends count bytes of the bytes repeated
// heat <seconds> [quiet]: M109 and M190 take that long, reporting temperatures every second meanwhile, or quiet
constexpr char SimHeat[] = "heat";
constexpr char SimHeatQuiet[] = "quiet";
constexpr char SimGo[] = "go"; // the user presses the printer's button: a waiting M0 or M1 is answered
// buffer <n>: up to n lines that come while an answer is owed wait, and are answered in order, as a firmware's
// command buffer holds them; each is written on standard output behind SimHeld as it comes.
constexpr char SimBuffer[] = "buffer";
constexpr char SimHeld[] = "held";
// Option of the simulated printer: its answers end in CR LF.
constexpr char SimCrLf[] = "crlf";
// Exit status of the simulated printer when a line came while the answer to the one before was owed.
constexpr int SimUnackedExit = 3;

} // namespace printerwire
