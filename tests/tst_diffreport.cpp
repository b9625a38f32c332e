// tolvane-diff's reports of a run: two modules and a release of them show each module
// through the same writers.
#include "cli/diffreport.h"
#include "cli/jsonreport.h"
#include "compare/release.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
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

// A module of a release: the names only the first side has, and those only the second has,
// beside one both have.
struct ModuleNames
{
    QByteArray path;
    QList<QByteArray> removed, added;
};

ExportSource releaseSide(const QList<ModuleNames> &modules, bool first)
{
    ExportSource source;
    source.kind = SourceKind::Folder;
    source.release = true;
    for (const ModuleNames &m : modules) {
        ModuleExports &module = source.modules.emplace_back();
        module.path = m.path;
        module.names.push_back("kept");
        for (const QByteArray &name : first ? m.removed : m.added)
            module.names.push_back(name);
        module.details.resize(module.names.size());
    }
    return source;
}

// The names of each list the Markdown shows, in order: its heading, the names in its code
// block, and how many "... and N more" says it leaves out.
struct ShownList
{
    QByteArray heading;
    QList<QByteArray> names;
    int more = 0;
};

QList<ShownList> listsIn(const QByteArray &markdown)
{
    QList<ShownList> lists;
    const QList<QByteArray> lines = markdown.split('\n');
    const QRegularExpression more("^\\.\\.\\. and (\\d+) more$");
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i] == "Removed:" || lines[i] == "Added:") {
            lists.append({lines[i], {}, 0});
        } else if (lines[i] == "```" && !lists.isEmpty()) {
            while (++i < lines.size() && lines[i] != "```")
                lists.last().names << lines[i];
        } else if (const QRegularExpressionMatch m = more.match(QString::fromUtf8(lines[i]));
                   m.hasMatch() && !lists.isEmpty()) {
            lists.last().more = m.captured(1).toInt();
        }
    }
    return lists;
}

QList<QByteArray> numbered(const QByteArray &stem, int count)
{
    QList<QByteArray> names;
    for (int i = 0; i < count; ++i)
        names << stem + QByteArray::number(i).rightJustified(3, '0');
    return names;
}

} // namespace

Q_DECLARE_METATYPE(ModuleNames)

class TestDiffReport : public QObject
{
    Q_OBJECT

private slots:
    void releaseShowsEachModuleAsTwoModules_data();
    void releaseShowsEachModuleAsTwoModules();
    void markdownFitsItsBudget_data();
    void markdownFitsItsBudget();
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

    // Two modules show as a release of the one module under the second's path, cut alike.
    QCOMPARE(markdownReport(two, demangle), markdownReport(release, demangle));
    for (const qint64 budget : {1, 300, 400})
        QCOMPARE(markdownReport(two, demangle, budget), markdownReport(release, demangle, budget));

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

// The headline and the table stay whole, and the lists are cut at whole names to fit the
// budget: each list its first names and "... and N more", each module a fair share.
void TestDiffReport::markdownFitsItsBudget_data()
{
    QTest::addColumn<QList<ModuleNames>>("modules");
    QTest::addColumn<qint64>("budget");    // 0 or less: that many bytes from the whole document
    QTest::addColumn<QList<int>>("shown"); // names each list shows; -1 for all

    const QList<ModuleNames> one{{"a.dll", numbered("gone_", 20), numbered("new_", 20)}};
    QTest::newRow("whole, exactly the budget") << one << qint64(0) << QList<int>{-1, -1};
    // Cut, a list pays for its "... and N more": one name fewer does not make room for it.
    QTest::newRow("a byte over: the larger list loses two names")
        << one << qint64(-1) << QList<int>{18, -1};
    // Equal shares of bytes: the shorter names show one more.
    QTest::newRow("lists shared fairly") << one << qint64(-160) << QList<int>{8, 9};
    // A module whose lists need less than its share is whole; the others share the rest.
    const QList<ModuleNames> three{{"a.dll", {"small"}, {}},
                                   {"b.dll", numbered("bee_", 40), {}},
                                   {"c.dll", {}, numbered("sea_", 40)}};
    QTest::newRow("a small module whole, the large ones alike")
        << three << qint64(-300) << QList<int>{-1, 19, 19};
    // A long name costs its share as many short ones do: the long names' module shows fewer,
    // cut between names, and both show some; what is left after the shares, too little for
    // another long name, goes to the short ones.
    const QList<ModuleNames> wide{{"long.dll", numbered(QByteArray(200, 'L') + '_', 10), {}},
                                  {"short.dll", numbered("s_", 200), {}}};
    QTest::newRow("a module of long names") << wide << qint64(-2000) << QList<int>{2, 134};
    // Below what the headline, the table and every block with its lists cut take, the blocks
    // go, and one line counts their names.
    QTest::newRow("too small for the blocks") << three << qint64(400) << QList<int>{};
    QTest::newRow("tiny") << three << qint64(1) << QList<int>{};
}

void TestDiffReport::markdownFitsItsBudget()
{
    QFETCH(QList<ModuleNames>, modules);
    QFETCH(qint64, budget);
    QFETCH(QList<int>, shown);
    const ExportSource x = releaseSide(modules, true), y = releaseSide(modules, false);
    const DiffRun run = releasesRun({"old", &x}, {"new", &y}, compareReleases(x, y), 0);
    const QByteArray whole = markdownReport(run, false);
    if (budget <= 0)
        budget += whole.size();
    const QByteArray cut = markdownReport(run, false, budget);
    const qsizetype blocks = whole.indexOf("\n<details>");
    const QByteArray head = whole.left(blocks);
    QVERIFY(cut.startsWith(head));
    int names = 0;
    for (const ModuleNames &m : modules)
        names += int(m.removed.size() + m.added.size());
    if (shown.isEmpty()) {
        QCOMPARE(cut, head + "\n... and " + QByteArray::number(names) + " more\n");
        QCOMPARE(cut.size() <= budget, head.size() + 20 <= budget);
        return;
    }
    QVERIFY2(cut.size() <= budget, QByteArray::number(cut.size()));
    if (budget == whole.size())
        QCOMPARE(cut, whole);
    else
        QVERIFY(cut.size() > budget - 200); // no share left unused beyond a name or two
    // Each list shows its first names, whole, then counts the rest.
    const QList<ShownList> all = listsIn(whole), lists = listsIn(cut);
    QCOMPARE(lists.size(), all.size());
    QList<int> counts;
    for (qsizetype i = 0; i < lists.size(); ++i) {
        QCOMPARE(lists[i].heading, all[i].heading);
        QCOMPARE(lists[i].names, all[i].names.first(lists[i].names.size()));
        QCOMPARE(lists[i].more, all[i].names.size() - lists[i].names.size());
        counts << (lists[i].more == 0 ? -1 : int(lists[i].names.size()));
    }
    QCOMPARE(counts, shown);
}

QTEST_GUILESS_MAIN(TestDiffReport)
#include "tst_diffreport.moc"
