// stratel-ipclisten NAME: stands in for a program on its local server NAME, under the same per-user name and
// with the same decoding as the programs themselves, and prints each message it receives on a line of its own
// to standard output until it is killed. Once it listens it says so on standard error, so that a test knows
// when to send.
#include "common/exceptiontext.h"
#include "common/ipc.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: stratel-ipclisten NAME\n");
        return 2;
    }
    try {
        if (!ipc_startServer(QString::fromLocal8Bit(argv[1]))) {
            std::fprintf(stderr, "stratel-ipclisten: no socket for the messages\n");
            return 1;
        }
    } catch (...) {
        std::fprintf(stderr, "stratel-ipclisten: %s\n", exceptionText().toLocal8Bit().constData());
        return 1;
    }
    std::fprintf(stderr, "listening\n");
    std::fflush(stderr);
    // The server takes connections in the event loop; the programs read it on their tick the same way.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [] {
        QByteArray message;
        while (ipc_receive(message)) {
            std::fwrite(message.constData(), 1, size_t(message.size()), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
    });
    poll.start(5);
    return app.exec();
}
