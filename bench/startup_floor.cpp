// The floor under a small comparison: a program linked to Qt Core that parses its options
// and maps two files, then exits. tolvane-diff on two small DLLs cannot start faster.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("FIRST"), QStringLiteral("A file."));
    parser.addPositionalArgument(QStringLiteral("SECOND"), QStringLiteral("A file."));
    parser.process(app);
    int mapped = 0;
    for (const QString &path : parser.positionalArguments()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.size() > 0 && file.map(0, file.size()))
            ++mapped;
    }
    return mapped == 2 ? 0 : 2;
}
