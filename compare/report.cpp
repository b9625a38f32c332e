#include "compare/report.h"

#include <QSaveFile>

QByteArray formatReport(const QStringList &firstOnly, const QStringList &secondOnly,
                        const QStringList &common)
{
    QByteArray report = "######################\n"
                        "DLL Export Differentiation \n"
                        "######################\n";
    const auto section = [&report](const char *heading, const QStringList &names) {
        report += heading;
        for (const QString &name : names)
            report += name.toUtf8() + '\n';
    };
    section("#First DLL Export: \n", firstOnly);
    section("#Second DLL Export: \n", secondOnly);
    section("#Common: \n", common);
    return report;
}

bool writeReport(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}
