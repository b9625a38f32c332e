// tolvane-diff's --json document, written as it goes, against what QJsonDocument makes of
// the same comparison: the bytes must be the same.
#include "cli/jsonreport.h"
#include "compare/release.h"
#include "demangle/demangle.h"
#include "platform/arguments.h"
#include "tests/support/matchednames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// One side of a comparison: the path it was named by, and the module read from it.
struct JsonSide
{
    QByteArray path;
    const ModuleExports *module;
};

// The document as QJsonDocument builds it from the matching's strings.
QJsonObject nameJson(const QString &name)
{
    QJsonObject object{{"name", name}};
    // toLatin1 gives the demangler back the name's bytes, one per character, which loses nothing
    // as long as every character is below 256. A name with no readable form gets no demangled
    // member at all, rather than a null one.
    if (const std::optional<QString> readable = demangledName(name.toLatin1()))
        object.insert("demangled", *readable);
    return object;
}

// A missing target becomes null. The changed-forwarder entries need that, since both of their
// sides are written whichever of them has a forwarder; namesJson leaves the member out instead.
QJsonValue forwarderJson(const std::optional<QByteArray> &target)
{
    return target ? QJsonValue(QString::fromLatin1(*target)) : QJsonValue(QJsonValue::Null);
}

// Entry i takes its details from details[i], so the two lists must run in step and details must be
// at least as long as names.
QJsonArray namesJson(const QStringList &names, const ExportDetails &details)
{
    QJsonArray array;
    for (qsizetype i = 0; i < names.size(); ++i) {
        QJsonObject object = nameJson(names[i]);
        const ExportDetail &detail = details[size_t(i)];
        if (detail.ordinal)
            object.insert("ordinal", qint64(*detail.ordinal));
        if (detail.forwarder)
            object.insert("forwarder", forwarderJson(detail.forwarder));
        array.append(object);
    }
    return array;
}

QJsonObject sideJson(const JsonSide &side)
{
    // QJsonObject keeps its keys sorted, so the order of the members here has no effect on the
    // bytes. It does bind the streaming report, which has to write its keys in that sorted order
    // to match.
    QJsonObject object{
        {"path", shownPath(side.path)},
        {"stopped_at_limit", side.module->read.stoppedAt != ReadLimit::None},
        {"damaged", !side.module->damage.isEmpty()},
    };
    // The image fields come as a group: with no summary, or one that is not mapped, the side keeps
    // just path, stopped_at_limit and damaged.
    if (const std::optional<ImageSummary> &summary = side.module->summary;
        summary && summary->mapped()) {
        object.insert("module_name", shownPath(summary->moduleName));
        object.insert("characteristics", qint64(summary->characteristics));
        object.insert("number_of_sections", qint64(summary->numberOfSections));
        // As a 64-bit integer the value 5000000000 from module() keeps all its digits; a 32-bit
        // conversion would wrap it to 705032704.
        object.insert("size_of_image", qint64(summary->sizeOfImage));
        if (summary->md5)
            object.insert("md5", QString::fromLatin1(*summary->md5));
    }
    return object;
}

std::optional<QByteArray> md5Of(const ModuleExports &module)
{
    return module.summary ? module.summary->md5 : std::nullopt;
}

QByteArray documentJson(const JsonSide &first, const JsonSide &second)
{
    const ExportComparison e = matchedNames(*first.module, *second.module);
    QJsonArray ordinals, forwarders;
    for (const OrdinalChange &change : e.ordinalChanged) {
        QJsonObject object = nameJson(change.name);
        object.insert("first", qint64(change.first));
        object.insert("second", qint64(change.second));
        ordinals.append(object);
    }
    for (const ForwarderChange &change : e.forwarderChanged) {
        QJsonObject object = nameJson(change.name);
        object.insert("first", forwarderJson(change.first));
        object.insert("second", forwarderJson(change.second));
        forwarders.append(object);
    }
    QJsonObject document{
        {"first", sideJson(first)},
        {"second", sideJson(second)},
        {"first_only", namesJson(e.firstOnly, e.firstOnlyDetails)},
        {"second_only", namesJson(e.secondOnly, e.secondOnlyDetails)},
        {"ordinal_changed", ordinals},
        {"forwarder_changed", forwarders},
        {"format", "tolvane-diff"},
        {"version", 1},
    };
    // Left out unless both digests are known: false would claim that the files differ when nothing
    // is known of one of them.
    if (md5Of(*first.module) && md5Of(*second.module))
        document.insert("digests_equal", *md5Of(*first.module) == *md5Of(*second.module));
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

// A module of names, each with an ordinal from 1 in list order and no forwarder.
struct Export
{
    QByteArray name;
    std::optional<quint32> ordinal;
    std::optional<QByteArray> forwarder;
};

// Two modules made with the defaults carry the same digest of 32 letters a, so their document says
// digests_equal true. Passing false drops the whole summary, and the digest with it; passing
// nullopt drops the digest alone.
ModuleExports module(const QList<Export> &exports, bool summary = true,
                     std::optional<QByteArray> md5 = QByteArray(32, 'a'))
{
    ModuleExports m;
    for (const Export &e : exports) {
        m.names.push_back(e.name);
        ExportDetail detail;
        detail.ordinal = e.ordinal;
        detail.forwarder = e.forwarder;
        detail.forwardingKnown = true;
        m.details.push_back(detail);
    }
    if (summary) {
        ImageSummary s;
        s.moduleName = "m\xc3\xa9.dll";
        s.characteristics = 0x2102;
        s.numberOfSections = 3;
        s.sizeOfImage = 5000000000; // past 2^32
        s.md5 = md5;
        m.summary = s;
    }
    return m;
}

} // namespace

class TestJsonReport : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs each private slot as a test and pairs a slot with the _data slot of the same
    // name, so the two must be renamed together.
    void sameBytesAsQJsonDocument_data();
    void sameBytesAsQJsonDocument();
    void releaseListsModulesInTrouble();
};

using Module = ModuleExports;
Q_DECLARE_METATYPE(Module)

void TestJsonReport::sameBytesAsQJsonDocument_data()
{
    QTest::addColumn<QByteArray>("firstPath");
    QTest::addColumn<Module>("first");
    QTest::addColumn<QByteArray>("secondPath");
    QTest::addColumn<Module>("second");

    const QByteArray a = "old.dll", b = "new.dll";
    QTest::newRow("nothing exported") << a << module({}) << b << module({});
    QTest::newRow("plain names") << a << module({{"alpha", 1, {}}, {"beta", 2, {}}}) << b
                                 << module({{"beta", 2, {}}, {"gamma", 3, {}}});
    // Each byte stands for one Latin-1 character, so \xc3\xa9 at the end of the second name is two
    // characters here, not one UTF-8 letter.
    QTest::newRow("bytes above 127")
        << a << module({{"caf\xe9", 1, {}}, {"\xff\x80\xc3\xa9", 2, {}}}) << b
        << module({{"\xa0", 1, {}}});
    QTest::newRow("bytes JSON escapes") << a
                                        << module({{"tab\there", 1, {}},
                                                   {"quote\"back\\slash", 2, {}},
                                                   {"\x01\x08\x0b\x0c\x0d\x1f\x7f/", 3, {}},
                                                   {"new\nline", 4, {}}})
                                        << b << module({});
    // tolvane::read() is on both sides with ordinals 1 and 9, which brings a demangled member into
    // ordinal_changed as well as into the one-sided lists.
    QTest::newRow("demangled names")
        << a << module({{"_ZN7tolvane4readEv", 1, {}}, {"?f@@YAXH@Z", 2, {}}, {"_Zbroken", 3, {}}})
        << b << module({{"??0Widget@@QEAA@XZ", 1, {}}, {"_ZN7tolvane4readEv", 9, {}}});
    // The ordinals agree on both sides, so only forwarder_changed is filled. became has null as
    // its first target and stopped has null as its second.
    QTest::newRow("forwarder changes with nulls")
        << a
        << module({{"fwd", 1, QByteArray("A.x")},
                   {"became", 2, {}},
                   {"stopped", 3, QByteArray("B.#4")},
                   {"_ZN1a1bEv", 4, QByteArray("C.\xe9")}})
        << b
        << module({{"fwd", 1, QByteArray("A.y")},
                   {"became", 2, QByteArray("B.#4")},
                   {"stopped", 3, {}},
                   {"_ZN1a1bEv", 4, QByteArray("C.d")}});
    // moved goes from 1 to 5. ordinal_7 and lost have no ordinal, so their entries must lack that
    // member, while fwd carries both an ordinal and a forwarder.
    QTest::newRow("ordinal changes and names without one")
        << a << module({{"moved", 1, {}}, {"ordinal_7", {}, {}}, {"fwd", 2, QByteArray("X.y")}})
        << b << module({{"moved", 5, {}}, {"lost", {}, {}}});
    QTest::newRow("a side without a summary")
        << a << module({{"alpha", 1, {}}}) << QByteArray("exports.def")
        << module({{"beta", {}, {}}}, false);
    QTest::newRow("a digest unknown")
        << a << module({{"alpha", 1, {}}}) << b << module({{"beta", 1, {}}}, true, std::nullopt);
    QTest::newRow("digests differ")
        << a << module({}) << b << module({}, true, QByteArray(32, 'b'));
    // The first path holds a byte that is not valid UTF-8. The second begins with U+1F600, which
    // is a surrogate pair in a QString and four bytes in the written document.
    QTest::newRow("paths to quote and beyond the BMP")
        << QByteArray("bad\xffname.dll") << module({})
        << QByteArray("\xf0\x9f\x98\x80 \xc3\xa9.dll") << module({});

    // Long enough for the thread pool to demangle it, in chunks that must keep their order.
    QList<Export> many;
    // Two names in three are mangled: i = 1 gives the id f1 and the name _Z2f1v, which reads f1(),
    // while i = 3 stays plain f3. The ordinal is i + 1.
    for (quint32 i = 0; i < 5000; ++i) {
        const QByteArray id = "f" + QByteArray::number(i);
        many.append({i % 3 ? "_Z" + QByteArray::number(id.size()) + id + "v" : id, i + 1, {}});
    }
    QTest::newRow("many names demangled") << a << module(many) << b << module({});

    Module cut = module({{"alpha", 1, {}}}), damaged = module({{"beta", 1, {}}});
    cut.read.stoppedAt = ReadLimit::NameBytes;
    damaged.damage = QStringLiteral("export table damaged, read in part");
    QTest::newRow("cut and damaged") << a << cut << b << damaged;
}

void TestJsonReport::sameBytesAsQJsonDocument()
{
    QFETCH(QByteArray, firstPath);
    QFETCH(Module, first);
    QFETCH(QByteArray, secondPath);
    QFETCH(Module, second);
    const JsonSide a{firstPath, &first}, b{secondPath, &second};
    ExportSource x, y;
    x.modules.push_back(first);
    y.modules.push_back(second);
    const QByteArray streamed =
        jsonReport(twoModulesRun({firstPath, &x}, {secondPath, &y}, matchModules(first, second)));
    const QByteArray expected = documentJson(a, b);
    if (streamed != expected) {
        qDebug().noquote() << "written:\n" << streamed << "\nQJsonDocument:\n" << expected;
        QFAIL("the document's bytes differ");
    }
}

// Each release says which of its files could not be read, in the layout of the rest.
void TestJsonReport::releaseListsModulesInTrouble()
{
    ExportSource first, second;
    first.kind = second.kind = SourceKind::Folder;
    first.release = second.release = true;
    first.modules.push_back(module({{"alpha", 1, {}}}));
    // The same path on both sides makes the two modules a pair; beta, exported by the second
    // alone, then becomes that pair's one difference.
    first.modules.back().path = "a.dll";
    second.modules.push_back(module({{"alpha", 1, {}}, {"beta", 2, {}}}));
    second.modules.back().path = "a.dll";
    second.trouble = {{"sub/b\xe9.dll", QStringLiteral("cannot read it: Input/output error")}};
    const ReleaseComparison c = compareReleases(first, second);
    const QByteArray json = jsonReport(releasesRun({"old", &first}, {"new", &second}, c, 1));

    QJsonParseError error;
    const QJsonObject document = QJsonDocument::fromJson(json, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // Parsing and writing again through QJsonDocument must give the same bytes, which checks key
    // order, indentation and escapes without a hand-built reference document.
    QCOMPARE(json, QJsonDocument(document).toJson(QJsonDocument::Indented));
    QCOMPARE(document["format"].toString(), "tolvane-diff-releases");
    QCOMPARE(document["version"].toInt(), 1);
    QCOMPARE(document["first"]["modules_in_trouble"].toArray(), QJsonArray());
    const QJsonArray trouble = document["second"]["modules_in_trouble"].toArray();
    QCOMPARE(trouble.size(), 1);
    // The byte 0xe9 is not valid UTF-8 where it stands, so the path is shown in shell quoting,
    // with the byte in octal: 0xe9 is 351.
    QCOMPARE(trouble[0]["path"].toString(), R"('sub/b'$'\351''.dll')");
    QCOMPARE(trouble[0]["trouble"].toString(), "cannot read it: Input/output error");
    QCOMPARE(document["summary"]["trouble"].toInt(), 1);
    QCOMPARE(document["modules"][0]["second_only"][0]["name"].toString(), "beta");
}

QTEST_GUILESS_MAIN(TestJsonReport)
#include "tst_jsonreport.moc"
