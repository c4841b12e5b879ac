// qt-copier: a Qt program on a test's X server ($DISPLAY) that copies on the CLIPBOARD as
// any Qt program does (QClipboard), and then serves what it copied. One JSON command per
// line on standard input, one JSON answer per line on standard output ({"ready":true}
// first):
//   {"cmd":"text","bytes":N,"seed":S}   a text of N bytes of its own for S (letters, a line
//                                       break every 1,024 bytes); answers {"copied":N}
//   {"cmd":"png","path":P}              the bytes of the file as image/png; {"copied":N}
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QSocketNotifier>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <unistd.h>

namespace {

QByteArray text(qsizetype bytes, unsigned seed) {
    std::mt19937 rnd(seed);
    QByteArray line(1024, '\n');
    for (int i = 0; i < 1023; ++i) line[i] = static_cast<char>('a' + rnd() % 26);
    QByteArray out = QByteArray("copy ") + QByteArray::number(seed) + ": ";
    out.reserve(bytes);
    while (out.size() < bytes) out += line;
    out.truncate(bytes);
    return out;
}

void answer(const nlohmann::json &j) { std::cout << j.dump() << std::endl; }

}  // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            QApplication::quit();
            return;
        }
        pending.append(buf, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const auto cmd = nlohmann::json::parse(pending.substr(0, end), nullptr, false);
            pending.erase(0, end + 1);
            auto data = std::make_unique<QMimeData>();
            qsizetype size = 0;
            if (cmd.value("cmd", "") == "text") {
                const QByteArray t = text(cmd.value("bytes", 0), cmd.value("seed", 0u));
                size = t.size();
                data->setText(QString::fromUtf8(t));
            } else if (cmd.value("cmd", "") == "png") {
                QFile f(QString::fromStdString(cmd.value("path", "")));
                if (!f.open(QIODevice::ReadOnly)) {
                    answer({{"error", "cannot read the image"}});
                    continue;
                }
                const QByteArray bytes = f.readAll();
                size = bytes.size();
                data->setData(QStringLiteral("image/png"), bytes);
            } else {
                answer({{"error", "unknown command"}});
                continue;
            }
            QApplication::clipboard()->setMimeData(data.release(), QClipboard::Clipboard);
            answer({{"copied", size}});
        }
    });
    answer({{"ready", true}});
    return QApplication::exec();
}
