// tolvane-diff's reports of a run: two modules and a release of them show each module
// through the same writers.
#include "cli/diffreport.h"
#include "cli/jsonreport.h"
#include "compare/release.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Names with their ordinals; a side of a release of the one module "a.dll".
using Names = QList<QPair<QByteArray, quint32>>;

ExportSource side(const Names &names, bool release)
{
    ExportSource source;
    source.kind = release ? SourceKind::Folder : SourceKind::Snapshot;
    source.release = release;
    ModuleExports &module = source.modules.emplace_back();
    module.path = "a.dll";
    for (const auto &[name, ordinal] : names) {
        module.names.push_back(name);
        ExportDetail detail;
        detail.ordinal = ordinal;
        detail.forwardingKnown = true;
        module.details.push_back(detail);
    }
    return source;
}

// Each name of a document's list, with its readable form where it has one.
QStringList namesIn(const QJsonValue &list)
{
    QStringList names;
    for (const QJsonValue &entry : list.toArray())
        names << entry["name"].toString() + " / " + entry["demangled"].toString();
    return names;
}

} // namespace

class TestDiffReport : public QObject
{
    Q_OBJECT

private slots:
    void releaseShowsEachModuleAsTwoModules_data();
    void releaseShowsEachModuleAsTwoModules();
};

void TestDiffReport::releaseShowsEachModuleAsTwoModules_data()
{
    QTest::addColumn<Names>("first");
    QTest::addColumn<Names>("second");
    QTest::addColumn<bool>("demangle");
    QTest::addColumn<bool>("terminal");

    const Names old{{"alpha", 1}, {"beta", 2}, {"_ZN7tolvane4readEv", 3}, {"caf\xe9", 4}};
    const Names young{{"beta", 2}, {"gamma", 3}, {"?f@@YAXH@Z", 4}, {"red\x1b[31m", 5}};
    QTest::newRow("raw") << old << young << false << false;
    QTest::newRow("demangled") << old << young << true << false;
    QTest::newRow("on a terminal") << old << young << false << true;
    QTest::newRow("demangled on a terminal") << old << young << true << true;
    QTest::newRow("an ordinal moved")
        << Names{{"moved", 1}} << Names{{"moved", 2}} << false << false;
    QTest::newRow("unchanged") << old << old << true << false;
    QTest::newRow("every name added") << Names{} << young << false << false;
}

void TestDiffReport::releaseShowsEachModuleAsTwoModules()
{
    QFETCH(Names, first);
    QFETCH(Names, second);
    QFETCH(bool, demangle);
    QFETCH(bool, terminal);
    const ExportSource a = side(first, false), b = side(second, false);
    const ExportSource x = side(first, true), y = side(second, true);
    const DiffRun two = twoModulesRun({"old/a.dll", &a}, {"a.dll", &b},
                                      matchModules(a.modules.front(), b.modules.front()));
    const DiffRun release = releasesRun({"old", &x}, {"new", &y}, compareReleases(x, y), 0);
    QCOMPARE(release.comparison.modules.size(), size_t(1));
    const bool changed = release.comparison.modules.front().status == ModuleStatus::Changed;
    QCOMPARE(changed, first != second);

    // The module's report under its line, then the summary.
    const QByteArray text = textReport(release, demangle, terminal);
    const QByteArray module = textReport(two, demangle, terminal);
    const qsizetype lineEnd = text.indexOf('\n');
    if (changed) {
        QVERIFY(text.startsWith("=== a.dll: changed, "));
        QCOMPARE(text.mid(lineEnd + 1, module.size() + 1), module + '\n');
    } else {
        QVERIFY(!text.contains("==="));
    }
    QVERIFY(text.endsWith(" unchanged, 0 in trouble\n"));

    // Two modules show as a release of the one module under the second's path.
    QCOMPARE(markdownReport(two, demangle), markdownReport(release, demangle));

    // The same names in both documents, demangled alike.
    const QJsonObject twoJson = QJsonDocument::fromJson(jsonReport(two)).object();
    const QJsonObject releaseJson = QJsonDocument::fromJson(jsonReport(release)).object();
    const QJsonObject entry = releaseJson["modules"][0].toObject();
    QCOMPARE(entry["status"].toString(), changed ? "changed" : "unchanged");
    for (const char *list : {"first_only", "second_only"})
        QCOMPARE(namesIn(entry[list]), namesIn(changed ? twoJson[list] : QJsonValue()));
    QCOMPARE(entry["ordinal_changed"].toArray().size(),
             changed ? twoJson["ordinal_changed"].toArray().size() : 0);
}

QTEST_GUILESS_MAIN(TestDiffReport)
#include "tst_diffreport.moc"
