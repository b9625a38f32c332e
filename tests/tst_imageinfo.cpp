// The summary group boxes and digest fields that showImageInfo fills.
#include "gui/tolvane.h"
#include "tests/support/dialogdriver.h"
#include "tests/support/modalanswerer.h"
#include "tests/support/pebuilder.h"
#include "tests/support/testfiles.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#ifdef Q_OS_WIN
#include <io.h>
// Checks what showImageInfo writes to the fields, prints and reports in message boxes, using small
// images built in a temporary folder. A test fills the path fields and calls show, which redirects
// standard output around showImageInfo and returns the printed bytes, while a ModalAnswerer
// collects message texts; field and group then read the result. The paths passed as arguments and
// those in the fields are separate inputs, and some tests make them differ on purpose. On Windows
// the descriptor calls get their underscored names here, so that show has one form.
#define dup _dup
#define dup2 _dup2
#define close _close
#else
#include <unistd.h>
#endif

namespace {

// The MD5 of zero bytes, expected when a path field names an empty file.
const char kEmptyMd5[] = "d41d8cd98f00b204e9800998ecf8427e";

QString field(const Tolvane &dialog, const char *name)
{
    return dialog.findChild<QLineEdit *>(name)->text();
}

void setField(Tolvane &dialog, const char *name, const QString &text)
{
    dialog.findChild<QLineEdit *>(name)->setText(text);
}

// The summary fields of one group box and its digest, in row order.
QStringList group(const Tolvane &dialog, bool second)
{
    // Both lists run path, characteristics, section count, digest, size, so index 3 is the digest
    // in either group.
    static const QStringList first = {"lineEdit_3", "lineEdit_4", "lineEdit_5", "lineEdit_6",
                                      "lineEdit_7"};
    static const QStringList other = {"lineEdit_8", "lineEdit_9", "lineEdit_10", "lineEdit_11",
                                      "lineEdit_12"};
    QStringList values;
    for (const QString &name : second ? other : first)
        values << dialog.findChild<QLineEdit *>(name)->text();
    return values;
}

QString md5(const QByteArray &bytes)
{
    // toHex gives lower-case digits, and the fields are compared with them exactly.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Runs showImageInfo, returning what the process printed meanwhile (the test log's
// warnings included).
QByteArray show(Tolvane &dialog, const QString &first, const QString &second)
{
    // Sends out text buffered earlier, which would otherwise land in the capture file.
    fflush(stdout);
    QTemporaryFile capture;
    capture.open();
    // Keeps a second descriptor for the real standard output, so that it can be put back
    // afterwards.
    const int saved = dup(1);
    dup2(capture.handle(), 1);
    // The temporary byte arrays live until the end of this statement, so the two pointers are
    // valid just for the call.
    dialog.showImageInfo(first.toUtf8().constData(), second.toUtf8().constData());
    // Text still in the stdio buffer has to reach the file before descriptor 1 is switched back.
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    // Descriptor 1 shared the file's offset, which now stands behind the last write.
    capture.seek(0);
    return capture.readAll();
}

} // namespace

class TestImageInfo : public QObject
{
    Q_OBJECT

private slots:
    void summary_data();
    void summary();
    void digestOfFieldsFile();
    void firstUnloadable();
    void secondUnloadable();
    void digestUnopenable();
    void nonAsciiPaths();

private:
    // One folder for the whole run, deleted with the test object. Tests that use the same file
    // name, such as good.dll, write it again first.
    QTemporaryDir m_dir;
};

void TestImageInfo::summary_data()
{
    QTest::addColumn<bool>("pe32Plus");
    QTest::addColumn<int>("extraSections");
    QTest::addColumn<quint16>("characteristics");
    // The image has one section besides the extra ones, so 11 extra are shown as "12".
    // Characteristics appear in hex without a prefix, here "10e".
    QTest::newRow("PE32, 12 sections, 0x10e") << false << 11 << quint16(0x10e);
    QTest::newRow("PE32+, 1 section, 0x2022") << true << 0 << quint16(0x2022);
    QTest::newRow("characteristics 0") << false << 0 << quint16(0);
}

void TestImageInfo::summary()
{
    QFETCH(bool, pe32Plus);
    QFETCH(int, extraSections);
    QFETCH(quint16, characteristics);
    PeRecipe recipe = namedExports({"a"}, pe32Plus);
    recipe.extraSections = extraSections;
    recipe.characteristics = characteristics;
    const QByteArray first = buildPe(recipe);
    const QByteArray second = buildPe(namedExports({"b", "c"}));
    const QString firstPath = writeFile(m_dir.filePath("one.dll"), first);
    const QString secondPath = writeFile(m_dir.filePath("two.dll"), second);

    Tolvane dialog;
    fillPaths(dialog, firstPath, secondPath);
    ModalAnswerer answerer;
    // Searched, not compared as a whole, because the capture can also contain lines of the test
    // log.
    QVERIFY(!show(dialog, firstPath, secondPath).contains("Unable"));
    QVERIFY(answerer.texts.isEmpty());
    QCOMPARE(group(dialog, false), QStringList({firstPath, QString::number(characteristics, 16),
                                                QString::number(1 + extraSections), md5(first),
                                                QString::number(first.size(), 16)}));
    // The second image comes from an unchanged recipe, so "2102" and "1" are the defaults of
    // namedExports.
    QCOMPARE(group(dialog, true), QStringList({secondPath, "2102", "1", md5(second),
                                               QString::number(second.size(), 16)}));
    // The process must have let go of both files once showImageInfo has returned.
    QVERIFY(!processHolds(firstPath));
    QVERIFY(!processHolds(secondPath));
}

// The digest is of the file the path field names, which may differ from the mapped one.
void TestImageInfo::digestOfFieldsFile()
{
    const QByteArray image = buildPe(namedExports({"a"}));
    const QString path = writeFile(m_dir.filePath("image.dll"), image);
    const QString copy = writeFile(m_dir.filePath("copy of image.dll"), image);
    const QString empty = writeFile(m_dir.filePath("empty"), QByteArray());
    Tolvane dialog;
    // The first field names the empty file while the image is what gets passed, so the two
    // possible sources of the digest give different values.
    fillPaths(dialog, empty, copy);
    show(dialog, path, path);
    QCOMPARE(field(dialog, "lineEdit_6"), QString(kEmptyMd5));
    QCOMPARE(field(dialog, "lineEdit_11"), md5(image));
    // With the field pointing at the image, the first digest must equal that of the copy, which
    // has the same bytes.
    setField(dialog, "lineEdit", path);
    show(dialog, path, path);
    QCOMPARE(field(dialog, "lineEdit_6"), field(dialog, "lineEdit_11"));
    QVERIFY(!processHolds(empty));
}

void TestImageInfo::firstUnloadable()
{
    const QString good = writeFile(m_dir.filePath("good.dll"), buildPe(namedExports({"a"})));
    const QString bad = writeFile(m_dir.filePath("bad.dll"), "not an image");
    Tolvane dialog;
    // Marks the line edits with a known text, so that a field that is cleared or rewritten shows
    // up in the comparison below.
    for (QLineEdit *edit : dialog.findChildren<QLineEdit *>())
        edit->setText("earlier");
    fillPaths(dialog, bad, good);
    const QStringList before = group(dialog, false) + group(dialog, true);
    ModalAnswerer answerer;
    const QByteArray printed = show(dialog, bad, good);
    QVERIFY(printed.startsWith("Unable to locate or load " + bad.toUtf8() + "\n"));
    QVERIFY(answerer.texts.isEmpty());
    // The second group stays untouched too, although its file is a good image: a failure on the
    // first ends the work before either group is filled.
    QCOMPARE(group(dialog, false) + group(dialog, true), before);
}

void TestImageInfo::secondUnloadable()
{
    const QByteArray image = buildPe(namedExports({"a"}));
    const QString good = writeFile(m_dir.filePath("good.dll"), image);
    const QString missing = m_dir.filePath("missing.dll");
    Tolvane dialog;
    setField(dialog, "lineEdit_11", "earlier");
    fillPaths(dialog, good, missing);
    ModalAnswerer answerer;
    QVERIFY(!show(dialog, good, missing).contains("Unable"));
    // A failure on the second file is reported in a message box, whereas one on the first is
    // printed.
    QCOMPARE(answerer.texts, QStringList{"Unable to locate or load file"});
    QCOMPARE(group(dialog, false).at(3), md5(image));
    // The digest keeps its earlier text and the other fields stay empty, so nothing was written to
    // the second group.
    QCOMPARE(group(dialog, true), QStringList({"", "", "", "earlier", ""}));
    QVERIFY(!processHolds(good));
}

void TestImageInfo::digestUnopenable()
{
    const QString good = writeFile(m_dir.filePath("good.dll"), buildPe(namedExports({"a"})));
    const QString gone = m_dir.filePath("gone.dll");
    Tolvane dialog;
    setField(dialog, "lineEdit_6", "earlier");
    fillPaths(dialog, gone, m_dir.path()); // the second, a folder, opens as no file
    ModalAnswerer answerer;
    show(dialog, good, good);
    // One message for each path field that cannot be opened, the first file's before the second's.
    QCOMPARE(answerer.texts,
             QStringList({"Unable to Open " + gone, "Unable to Open " + m_dir.path()}));
    // A digest that cannot be computed leaves the old text in place, while the fields below are
    // still filled from the images passed in.
    QCOMPARE(field(dialog, "lineEdit_6"), QString("earlier"));
    QCOMPARE(field(dialog, "lineEdit_11"), QString());
    QCOMPARE(field(dialog, "lineEdit_3"), good);
    QCOMPARE(field(dialog, "lineEdit_8"), good);
    QCOMPARE(field(dialog, "lineEdit_5"), QString("1"));
}

void TestImageInfo::nonAsciiPaths()
{
    const QByteArray image = buildPe(namedExports({"a"}));
    const QString path = writeFile(m_dir.filePath(QString::fromUtf8("Bibliothèken/ä.dll")), image);
    Tolvane dialog;
    fillPaths(dialog, path, path);
    ModalAnswerer answerer;
    // The path travels two ways, as UTF-8 through the arguments and as text from the field; the
    // checks below cover both.
    QVERIFY(!show(dialog, path, path).contains("Unable"));
    QVERIFY(answerer.texts.isEmpty());
    QCOMPARE(field(dialog, "lineEdit_3"), path);
    QCOMPARE(field(dialog, "lineEdit_6"), md5(image));
    QCOMPARE(field(dialog, "lineEdit_11"), md5(image));
}

QTEST_MAIN(TestImageInfo)
#include "tst_imageinfo.moc"
