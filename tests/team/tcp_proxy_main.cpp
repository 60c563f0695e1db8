// The test proxy for shell tests: `pellaro_test_proxy HOST PORT` prints the
// port it listens on (127.0.0.1), then takes one command a line on standard
// input: stall, cut N, refuse, drop [PATTERN], heal, events, quit. It ends
// at quit or when standard input closes. E.g. in bash:
//   coproc proxy { pellaro_test_proxy 127.0.0.1 "$PGPORT"; }
//   read -r port <&"${proxy[0]}"; echo stall >&"${proxy[1]}"

#include "team/TcpProxy.h"

#include <QByteArray>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

using pellaro::testing::TcpProxy;

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s HOST PORT\n", argv[0]);
        return 2;
    }
    TcpProxy proxy(QString::fromLocal8Bit(argv[1]), quint16(std::stoi(argv[2])));
    if (!proxy.start()) {
        std::fprintf(stderr, "%s: %s\n", argv[0], qPrintable(proxy.errorString()));
        return 1;
    }
    std::cout << proxy.port() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command, argument;
        words >> command >> argument;
        if (command == "stall") {
            proxy.stall();
        } else if (command == "cut") {
            proxy.cutAfter(argument.empty() ? 0 : std::stoll(argument));
        } else if (command == "refuse") {
            proxy.refuse();
        } else if (command == "drop") {
            proxy.dropNextAnswerAfter(argument.empty() ? QByteArrayLiteral("COMMIT") : QByteArray(argument.c_str()));
        } else if (command == "heal") {
            proxy.heal();
        } else if (command == "events") {
            for (const QString &event : proxy.events())
                std::cout << qPrintable(event) << '\n';
        } else if (command == "quit") {
            break;
        } else if (!command.empty()) {
            std::cerr << "unknown command: " << command << std::endl;
            continue;
        }
        std::cout << "ok" << std::endl;
    }
    return 0;
}
