// Readable C++ names: both schemes against LLVM's own tools, and the names that stay raw.
#include "compare/comparison.h"
#include "demangle/demangle.h"
#include "tests/support/microsoftnames.h"
#include "tests/support/pebuilder.h"
#include "tests/support/testfiles.h"

#include <llvm/Demangle/Demangle.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdlib>
#include <memory>

namespace {

// What LLVM's command-line tools print for one name.
QString toolOutput(const QByteArray &name)
{
    QProcess tool;
    if (name.startsWith('?')) {
        tool.start(LLVM_TOOLS "/llvm-undname", {QString::fromLatin1(name)});
    } else {
        // The tool takes "__Z" for a "_Z" name with the platform's underscore in front.
        const bool underscore = name.startsWith("__Z");
        tool.start(LLVM_TOOLS "/llvm-cxxfilt",
                   QStringList(underscore ? "--strip-underscore" : "--no-strip-underscore")
                       << QString::fromLatin1(name));
    }
    if (!tool.waitForFinished() || tool.exitStatus() != QProcess::NormalExit)
        return "<tool failed>";
    const QStringList lines = QString::fromLatin1(tool.readAllStandardOutput()).split('\n');
    // llvm-undname echoes the name, then prints its reading.
    return lines.value(name.startsWith('?') ? 1 : 0);
}

// A name nested depth times, for the recursion bound.
QByteArray nested(const QByteArray &head, const QByteArray &open, const QByteArray &middle,
                  const QByteArray &close, int depth, const QByteArray &tail = {})
{
    return head + open.repeated(depth) + middle + close.repeated(depth) + tail;
}

// Itanium substitutions: each function type takes the previous one twice, so the printed
// name doubles with every 11 characters.
QByteArray doublingItanium(int levels)
{
    QByteArray name = "_Z1fPFvvE";
    for (int i = 1; i < levels; ++i) {
        const QByteArray ref = "S" + QByteArray::number(2 * i - 2, 36).toUpper() + "_";
        name += "PFv" + ref + ref + "E";
    }
    return name;
}

// Microsoft templates: each takes the one inside it refs times, through a back-reference.
QByteArray nestedMicrosoftTemplates(int levels, int refs = 4)
{
    QByteArray type = "V?$c@H@@";
    for (int i = 0; i < levels; ++i)
        type =
            "V?$t" + QByteArray::number(i) + "@" + type + QByteArray("V1@").repeated(refs) + "@@";
    return "?x@@3" + type + "A";
}

// Microsoft function parameters: each function pointer takes the previous one seven times.
QByteArray chainedMicrosoftParameters(int levels, const QByteArray &pointer = "P6AX")
{
    QByteArray name = "?f@@YAX" + pointer + "H@Z";
    for (int i = 1; i < levels; ++i)
        name += pointer + QByteArray(7, char('0' + i - 1)) + "@Z";
    return name + "@Z";
}

// Local scopes one inside the other, each of which the parser renders while it reads, around
// a template that doubles six times: 4 KiB with only six back-reference digits that the
// parser renders as some 230 MB.
QByteArray renderedMicrosoftScopes()
{
    QByteArray type = "V?$A@" + QByteArray("PIFDK").repeated(400) + "@@";
    for (char level = 'b'; level < 'h'; ++level)
        type = "V?$" + QByteArray(1, level) + "@" + type + "V1@@@";
    QByteArray name = "?f@@YAX" + type + "@Z";
    while (name.size() + 12 <= 4096)
        name = "?a@?@?" + name + "@YAXXZ";
    return name;
}

} // namespace

class TestDemangle : public QObject
{
    Q_OBJECT

private slots:
    // A list demangled on the pool, read in order or from its end, gives what demangledName
    // gives each name, in the list's order.
    void listsKeepTheirOrder_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("backwards");
        for (const int count : {0, 1, 1024, 1025, 5000})
            for (const bool backwards : {false, true})
                QTest::addRow("%d names%s", count, backwards ? ", read from the end" : "")
                    << count << backwards;
    }
    void listsKeepTheirOrder()
    {
        QFETCH(int, count);
        QFETCH(bool, backwards);
        QList<QByteArray> names; // each followed by a NUL, as QByteArray keeps it
        for (int i = 0; i < count; ++i) {
            const QByteArray id = "f" + QByteArray::number(i);
            names << (i % 4 == 3 ? id : "_Z" + QByteArray::number(id.size()) + id + "v");
        }
        std::vector<QByteArrayView> views(names.begin(), names.end());
        const auto expected = [&](int i) { return demangledName(names[i]); };
        const auto shown = [](const std::optional<QByteArrayView> &text) {
            return text ? std::optional<QString>(QString::fromLatin1(*text)) : std::nullopt;
        };
        DemanglingInBackground list(views);
        for (int k = 0; k < count; ++k) {
            const int i = backwards ? count - 1 - k : k;
            QCOMPARE(shown(list.at(size_t(i))), expected(i));
        }
        const DemangledList all = demangledEach(views);
        QCOMPARE(all.names.size(), size_t(count));
        for (int i = 0; i < count; ++i)
            QCOMPARE(shown(all.names[size_t(i)]), expected(i));
    }

    void demangles_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("expected");
        // Microsoft: members, special members, templates, back-references, conventions.
        QTest::newRow("constructor")
            << QByteArray("??0Widget@@QEAA@XZ") << "public: __cdecl Widget::Widget(void)";
        QTest::newRow("virtual destructor")
            << QByteArray("??1Widget@@UEAA@XZ") << "public: virtual __cdecl Widget::~Widget(void)";
        QTest::newRow("const member") << QByteArray("?draw@Widget@@QEBAXH@Z")
                                      << "public: void __cdecl Widget::draw(int) const";
        QTest::newRow("assignment")
            << QByteArray("??4Widget@@QEAAAEAV0@AEBV0@@Z")
            << "public: class Widget & __cdecl Widget::operator=(class Widget const &)";
        QTest::newRow("variable") << QByteArray("?count@@3HA") << "int count";
        QTest::newRow("vftable") << QByteArray("??_7Widget@@6B@") << "const Widget::`vftable'";
        QTest::newRow("std::string parameter")
            << QByteArray("??0Widget@@QEAA@AEBV?$basic_string@DU?$char_traits@D@std@@V?$"
                          "allocator@D@2@@std@@@Z")
            << "public: __cdecl Widget::Widget(class std::basic_string<char, struct "
               "std::char_traits<char>, class std::allocator<char>> const &)";
        QTest::newRow("function pointer") << QByteArray("?callback@@YAXP6AXH@Z@Z")
                                          << "void __cdecl callback(void (__cdecl *)(int))";
        QTest::newRow("function template")
            << QByteArray("??$max@H@std@@YAAEBHAEBH0@Z")
            << "int const & __cdecl std::max<int>(int const &, int const &)";
        QTest::newRow("stdcall") << QByteArray("?f@@YGXH@Z") << "void __stdcall f(int)";
        QTest::newRow("static local")
            << QByteArray("?id@?1??instance@Registry@@SAAEAV2@XZ@4HA")
            << "int `public: static class Registry & __cdecl Registry::instance(void)'::`2'::id";
        // Microsoft special names: run-time type information and string literals.
        QTest::newRow("RTTI type descriptor") << QByteArray("??_R0?AVexception@std@@@8")
                                              << "class std::exception `RTTI Type Descriptor'";
        QTest::newRow("RTTI type descriptor of a pointer")
            << QByteArray("??_R0PEBVexception@std@@@8")
            << "class std::exception const *`RTTI Type Descriptor'";
        QTest::newRow("RTTI base class descriptor")
            << QByteArray("??_R1BA@?0A@EA@?$vector@HV?$allocator@H@std@@@std@@8")
            << "std::vector<int, class std::allocator<int>>::`RTTI Base Class Descriptor at (16, "
               "-1, 0, 64)'";
        QTest::newRow("RTTI base class descriptor without its 8")
            << QByteArray("??_R1A@?0A@EA@exception@std@@")
            << "std::exception::`RTTI Base Class Descriptor at (0, -1, 0, 64)'";
        QTest::newRow("RTTI base class array")
            << QByteArray("??_R2bad_alloc@std@@8") << "std::bad_alloc::`RTTI Base Class Array'";
        QTest::newRow("RTTI class hierarchy descriptor")
            << QByteArray("??_R3bad_alloc@std@@8")
            << "std::bad_alloc::`RTTI Class Hierarchy Descriptor'";
        QTest::newRow("string literal")
            << QByteArray("??_C@_0P@GHFPNOJB@bad?5allocation?$AA@") << "\"bad allocation\"";
        QTest::newRow("string literal, escapes")
            << QByteArray("??_C@_0M@ABCDEFGH@tab?7quote?8?$AA@") << "\"tab\\tquote\\'\\0\"...";
        QTest::newRow("string literal, bytes above 127")
            << QByteArray("??_C@_03ABCDEFGH@?$OE?$IC?$KM?$AA@") << "\"\\xE4\\x82\\xAC\"";
        QTest::newRow("string literal, cut at 32 bytes")
            << QByteArray("??_C@_0DB@ABCDEFGH@a?5string?5of?5more?5than?5thirty?9two?5by@")
            << "\"a string of more than thirty-two by\"...";
        QTest::newRow("wide string literal")
            << QByteArray("??_C@_1G@ABCDEFGH@?$AAh?$AAi?$AA?$AA@") << "L\"hi\"";
        // Itanium, as GCC for mingw and Clang emit it.
        QTest::newRow("std::vector member")
            << QByteArray("_ZNSt6vectorIiSaIiEE9push_backERKi")
            << "std::vector<int, std::allocator<int> >::push_back(int const&)";
        QTest::newRow("Itanium constructor") << QByteArray("_ZN6WidgetC2Ev") << "Widget::Widget()";
        QTest::newRow("deleting destructor") << QByteArray("_ZN6WidgetD0Ev") << "Widget::~Widget()";
        QTest::newRow("Itanium const member")
            << QByteArray("_ZNK6Widget4drawEi") << "Widget::draw(int) const";
        QTest::newRow("vtable") << QByteArray("_ZTV6Widget") << "vtable for Widget";
        QTest::newRow("pack expansion")
            << QByteArray("_ZN2ns3sumIJidEEEdDpT_") << "double ns::sum<int, double>(int, double)";
        QTest::newRow("local static") << QByteArray("_ZZ4mainE5count") << "main::count";
        QTest::newRow("std::string constructor")
            << QByteArray("_ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEC1EPKcRKS3_")
            << "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> "
               ">::basic_string(char const*, std::allocator<char> const&)";
        QTest::newRow("template parameters")
            << QByteArray("_Z3maxIiET_S0_S0_") << "int max<int>(int, int)";
        QTest::newRow("clone suffix")
            << QByteArray("_ZN6Widget4drawEv.cold") << "Widget::draw() (.cold)";
        QTest::newRow("underscore prefix") << QByteArray("__ZN6Widget4drawEv") << "Widget::draw()";
        // Deep but within the length bound: read in full.
        QTest::newRow("deep pointers")
            << nested("_Z1f", "P", "i", "", 4000) << "f(int" + QString(4000, '*') + ")";
    }

    void demangles()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, expected);
        QCOMPARE(toolOutput(name), expected);
        QCOMPARE(demangledName(name), std::optional<QString>(expected));
    }

    // Long real names with many back-references, read as llvm-undname reads them.
    void longMicrosoftNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("map of vectors") << microsoftMapOfVectorsName();
        QTest::newRow("map of vectors and vector of vectors")
            << microsoftMapAndVectorOfVectorsName();
    }

    void longMicrosoftNames()
    {
        QFETCH(QByteArray, name);
        const QString expected = toolOutput(name);
        QVERIFY(expected.startsWith("public: void __cdecl "));
        QCOMPARE(demangledName(name), std::optional<QString>(expected));
    }

    // Every name of the MSVC C++ runtime that mingw-w64 links against: each one that LLVM
    // reads in full, Tolvane reads the same, so no bound on hostile names keeps a real one raw.
    void runtimeLibraryNames()
    {
        QStringList libraries;
        for (const char *folder : {"/usr/x86_64-w64-mingw32/lib", "/usr/i686-w64-mingw32/lib"})
            for (const QFileInfo &file : QDir(folder).entryInfoList({"libmsvcp*.a"}))
                libraries << file.filePath();
        if (libraries.isEmpty())
            QSKIP("mingw-w64's import libraries of the MSVC C++ runtime are not installed");
        QProcess nm;
        nm.start("nm", libraries);
        QVERIFY(nm.waitForFinished(60000));
        // Imported C++ names are "__imp_?..." on x86_64 and "__imp__?..." on i686.
        static const QRegularExpression imported(" I __imp__?(\\?\\S+)$",
                                                 QRegularExpression::MultilineOption);
        QSet<QByteArray> names;
        for (auto match = imported.globalMatch(QString::fromLatin1(nm.readAllStandardOutput()));
             match.hasNext();)
            names.insert(match.next().captured(1).toLatin1());
        QVERIFY2(names.size() > 1000, qPrintable(QString::number(names.size())));
        qsizetype read = 0;
        for (const QByteArray &name : std::as_const(names)) {
            size_t length = 0;
            int status = llvm::demangle_unknown_error;
            const std::unique_ptr<char, decltype(&std::free)> text(
                llvm::microsoftDemangle(name.constData(), &length, nullptr, nullptr, &status),
                &std::free);
            if (status != llvm::demangle_success || length != size_t(name.size()))
                continue;
            ++read;
            QVERIFY2(demangledName(name) == QString::fromLatin1(text.get()), name.constData());
        }
        QVERIFY(read > names.size() * 9 / 10);
    }

    // Names that are not mangled, that the demangler refuses or reads only in part, and
    // names beyond the bounds: all shown as they are.
    void keptRaw_data()
    {
        QTest::addColumn<QByteArray>("name");
        // The exports of the mingw fixtures.
        for (const char *name : {"alpha", "alias_of_alpha", "beta", "Beta", "gamma", "delta",
                                 "ordinal_12", "ordinal_13", "ordinal_14"})
            QTest::addRow("%s", name) << QByteArray(name);
        QTest::newRow("stdcall decoration") << QByteArray("_foo@8");
        QTest::newRow("fastcall decoration") << QByteArray("@foo@8");
        QTest::newRow("a bare type") << QByteArray("i");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("only ?") << QByteArray("?");
        QTest::newRow("only _Z") << QByteArray("_Z");
        QTest::newRow("bad Itanium") << QByteArray("_Zjunk");
        QTest::newRow("bad Microsoft") << QByteArray("?x@@");
        QTest::newRow("block invocation") << QByteArray("___Z1fv_block_invoke");
        QTest::newRow("Microsoft with trailing bytes") << QByteArray("??0Widget@@QEAA@XZjunk");
        QTest::newRow("Itanium with trailing bytes") << QByteArray("_ZN6WidgetC2Evjunk");
        QTest::newRow("NUL inside") << QByteArray("_ZN6WidgetC2Ev\0junk", 19);
        // One character past the length bound, for a name that is read at the bound.
        QTest::newRow("too long") << nested("_Z1f", "P", "i", "", 4092);
        // Back-references that double what they print, level after level.
        QTest::newRow("Itanium doubling") << doublingItanium(40);
        QTest::newRow("Microsoft templates") << nestedMicrosoftTemplates(16);
        QTest::newRow("Microsoft parameters") << chainedMicrosoftParameters(10);
        // The same, against the size-only reading that lets long names through: nine
        // references a level, member function pointers, and a local scope, which the parser
        // renders while it reads.
        QTest::newRow("Microsoft templates, nine references") << nestedMicrosoftTemplates(7, 9);
        QTest::newRow("Microsoft member pointers") << chainedMicrosoftParameters(10, "P8a@@EAAX");
        QTest::newRow("Microsoft local scope")
            << "?x@?1?" + chainedMicrosoftParameters(10) + "@4HA";
        // Renders that repeat what they hold without a back-reference: nested local scopes.
        QTest::newRow("Microsoft local scopes around doubled templates")
            << renderedMicrosoftScopes();
        // Special names that the parser refuses, or that print too much.
        QTest::newRow("RTTI type descriptor with trailing bytes")
            << QByteArray("??_R0?AVexception@std@@@8x");
        QTest::newRow("RTTI class hierarchy of doubling templates")
            << "??_R3" + nestedMicrosoftTemplates(16).mid(6).chopped(1) + "8";
        QTest::newRow("string literal of 129 bytes")
            << "??_C@_0IB@ABCDEFGH@" + QByteArray(129, 'a') + "@";
        QTest::newRow("wide string literal cut in a character")
            << QByteArray("??_C@_13KFOBIOMM@?$AA@");
        // A substitution that refers to itself through a forward template reference.
        QTest::newRow("Itanium cycle") << QByteArray("_Z1fIT_EvS0_");
    }

    void keptRaw()
    {
        QFETCH(QByteArray, name);
        QCOMPARE(demangledName(name), std::nullopt);
    }

    // The complete and the base constructor read the same, and are still two exports.
    void oneReadingTwoExports()
    {
        QTemporaryDir dir;
        const QByteArray first =
            writeFile(dir.filePath("a.dll"), buildPe(namedExports({"_ZN6WidgetC1Ev"}))).toUtf8();
        const QByteArray second =
            writeFile(dir.filePath("b.dll"), buildPe(namedExports({"_ZN6WidgetC2Ev"}))).toUtf8();
        const ExportComparison c = compareExports(first.constData(), second.constData());
        QCOMPARE(c.firstOnly, QStringList{"_ZN6WidgetC1Ev"});
        QCOMPARE(c.secondOnly, QStringList{"_ZN6WidgetC2Ev"});
        QCOMPARE(demangledName("_ZN6WidgetC1Ev"), demangledName("_ZN6WidgetC2Ev"));
        QCOMPARE(demangledName("_ZN6WidgetC1Ev"), std::optional<QString>("Widget::Widget()"));
    }

    void lengthBoundary()
    {
        const QByteArray atBound = nested("_Z1f", "P", "i", "", 4091);
        QCOMPARE(atBound.size(), 4096);
        QVERIFY(demangledName(atBound));
        QVERIFY(!demangledName(atBound + "i"));
    }

    // The deepest names within the length bound, on a thread with a small stack (Windows
    // gives its main thread 1 MiB).
    void deepNamesOnASmallStack_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("Itanium templates") << nested("_Z1f", "1aI", "i", "E", 1022);
        QTest::newRow("Itanium pointers") << nested("_Z1f", "P", "i", "", 4091);
        QTest::newRow("Itanium expressions") << nested("_Z1fIiEDT", "ng", "Li1E", "", 2040, "Ev");
        QTest::newRow("Microsoft pointers") << nested("?x@@3", "PEA", "H", "", 1362, "EA");
        QTest::newRow("Microsoft templates") << nested("?x@@3", "V?$a@", "H", "@@", 581, "A");
        // Each level also refers back to its own name, so these take the size-only reading.
        QTest::newRow("Microsoft templates, referred back")
            << nested("?x@@3", "V?$a@", "H", "V0@@@", 400, "A");
        QTest::newRow("Microsoft templates, referred back, inline")
            << nested("?x@@3", "V?$a@", "H", "V0@@@", 50, "A");
        QTest::newRow("Itanium local names") << nested("_Z", "Z", "1fv", "E1a", 1022);
        QTest::newRow("local names, inline") << nested("_Z", "Z", "1fv", "E1a", 126);
    }

    void deepNamesOnASmallStack()
    {
        QFETCH(QByteArray, name);
        QVERIFY(name.size() <= 4096);
        bool read = false;
        std::unique_ptr<QThread> thread(QThread::create([&] { read = bool(demangledName(name)); }));
        thread->setStackSize(kSmallStack);
        thread->start();
        QVERIFY(thread->wait());
        QVERIFY(read);
    }

private:
#ifdef TOLVANE_UNDER_ASAN
    static constexpr uint kSmallStack = 4u << 20; // the sanitizer's frames are far larger
#else
    static constexpr uint kSmallStack = 1u << 20;
#endif
};

QTEST_GUILESS_MAIN(TestDemangle)
#include "tst_demangle.moc"
