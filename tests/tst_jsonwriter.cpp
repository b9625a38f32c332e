// The one JSON writer: the escapes and layout of both its styles, byte for byte, and a large
// document handed on in pieces that are never the whole.
#include "encoding/jsonwriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Chooses the writer's entry point for the same bytes: latin1 takes each byte as a character, utf8
// takes them as encoded text, and Text decodes them first and passes a QString.
enum class Input { Latin1, Utf8, Text };

QByteArray written(const JsonWriter::Style &style, Input input, const QByteArray &value)
{
    QByteArray out;
    {
        // The inner block ends the writer's life before out is returned. There is no flush call,
        // so what the writer still holds has to reach out by its destruction.
        JsonWriter json(style, [&](QByteArrayView piece) { out.append(piece); });
        switch (input) {
        case Input::Latin1:
            json.latin1(value);
            break;
        case Input::Utf8:
            json.utf8(value);
            break;
        case Input::Text:
            json.string(QString::fromUtf8(value));
            break;
        }
    }
    return out;
}

// What QJsonDocument writes for text, the reports' reference: its one array's element.
QByteArray asQJsonDocument(const QString &text)
{
    const QByteArray whole = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Drops the array's brackets, the first and last byte: ["x"] has 5 bytes, and the 3 from index
    // 1 are "x".
    return whole.sliced(1, whole.size() - 2);
}

} // namespace

Q_DECLARE_METATYPE(Input)

class TestJsonWriter : public QObject
{
    Q_OBJECT

private slots:
    void strings_data();
    void strings();
    void loneSurrogateAsQJsonDocument();
    void layout_data();
    void layout();
    void largeDocumentInPieces();
};

void TestJsonWriter::strings_data()
{
    QTest::addColumn<bool>("snapshot");
    QTest::addColumn<Input>("input");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray controls("\"\\\b\f\n\r\t\x01\x1f\x7f/", 11);
    QTest::newRow("report: ASCII escapes") << false << Input::Latin1 << controls
                                           << QByteArray(R"("\"\\\b\f\n\r\t\u0001\u001f)"
                                                         "\x7f/\"");
    QTest::newRow("snapshot: every control shown")
        << true << Input::Latin1 << controls
        << QByteArray(R"("\"\\\u0008\u000c\n\r\t\u0001\u001f\u007f/")");
    QTest::newRow("report: bytes above 127 as Latin-1")
        << false << Input::Latin1 << QByteArray("\x80\x9f\xa0\xe9\xff")
        << QByteArray("\"\xc2\x80\xc2\x9f\xc2\xa0\xc3\xa9\xc3\xbf\"");
    QTest::newRow("snapshot: C1 controls escaped")
        << true << Input::Latin1 << QByteArray("\x80\x9f\xa0\xe9\xff")
        << QByteArray("\"\\u0080\\u009f\xc2\xa0\xc3\xa9\xc3\xbf\"");
    const QByteArray utf8("caf\xc3\xa9 \xc2\x85 \xe2\x82\xac \xf0\x9f\x98\x80 \x7f\x01");
    QTest::newRow("report: UTF-8 as it is")
        << false << Input::Utf8 << utf8
        << QByteArray("\"caf\xc3\xa9 \xc2\x85 \xe2\x82\xac \xf0\x9f\x98\x80 \x7f\\u0001\"");
    // U+0085 is the two bytes C2 85 here, so the writer has to recognise a control by a pair of
    // bytes and replace both with one escape.
    QTest::newRow("snapshot: UTF-8 with its controls escaped")
        << true << Input::Utf8 << utf8
        << QByteArray("\"caf\xc3\xa9 \\u0085 \xe2\x82\xac \xf0\x9f\x98\x80 \\u007f\\u0001\"");
    // An excerpt of a damaged document may cut a character short: its lead byte stays.
    QTest::newRow("snapshot: a lone lead byte before a quote")
        << true << Input::Utf8 << QByteArray("a\xc2\"b") << QByteArray("\"a\xc2\\\"b\"");
    QTest::newRow("report: text beyond the BMP")
        << false << Input::Text << utf8
        << QByteArray("\"caf\xc3\xa9 \xc2\x85 \xe2\x82\xac \xf0\x9f\x98\x80 \x7f\\u0001\"");
    QTest::newRow("snapshot: text with its controls escaped")
        << true << Input::Text << utf8
        << QByteArray("\"caf\xc3\xa9 \\u0085 \xe2\x82\xac \xf0\x9f\x98\x80 \\u007f\\u0001\"");
    QTest::newRow("empty") << false << Input::Latin1 << QByteArray() << QByteArray("\"\"");

    // Longer than a segment, with escapes and two-byte characters across its ends.
    QByteArray name(40000, 'x');
    // Positions 16380 to 16399 straddle 16384, alternating a byte that grows to six characters
    // with one that grows to two; the quotes at 32760 to 32779 straddle 32768 in the same way.
    for (qsizetype i = 16380; i < 16400; ++i)
        name[i] = i % 2 ? '\x01' : '\xe9';
    for (qsizetype i = 32760; i < 32780; ++i)
        name[i] = '"';
    QTest::newRow("report: a long name")
        << false << Input::Latin1 << name << asQJsonDocument(QString::fromLatin1(name));
    // The ten 0xe9 bytes become two bytes each, so this text is 40010 bytes long and its later
    // escapes fall at other offsets than in the Latin-1 row, with the same output expected.
    QByteArray text = QString::fromLatin1(name).toUtf8();
    QTest::newRow("report: long UTF-8")
        << false << Input::Utf8 << text << asQJsonDocument(QString::fromLatin1(name));
    QTest::newRow("report: long text")
        << false << Input::Text << text << asQJsonDocument(QString::fromLatin1(name));
}

void TestJsonWriter::strings()
{
    QFETCH(bool, snapshot);
    QFETCH(Input, input);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, expected);
    QCOMPARE(written(snapshot ? JsonWriter::kSnapshot : JsonWriter::kReport, input, value),
             expected);
}

// As QJsonDocument writes it, so that a path shown from bytes stays as the reports had it.
void TestJsonWriter::loneSurrogateAsQJsonDocument()
{
    // A high surrogate without its partner, then a low one, then a proper pair for U+1F600. Only
    // the pair may be joined; the low one before it must not be taken as part of it.
    const QString text = QStringLiteral("a") + QChar(0xd800) + QStringLiteral("b") + QChar(0xdc00) +
                         QChar(0xd83d) + QChar(0xde00);
    QByteArray out;
    JsonWriter(JsonWriter::kReport, [&](QByteArrayView piece) { out.append(piece); }).string(text);
    QCOMPARE(out, asQJsonDocument(text));
    QCOMPARE(out, QByteArray("\"a\\ud800b\\udc00\xf0\x9f\x98\x80\""));
}

// Both rows expect the same calls in two styles: four spaces a level and empty containers broken
// over two lines for the report, two spaces and closed at once for the snapshot.
void TestJsonWriter::layout_data()
{
    QTest::addColumn<bool>("snapshot");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("report, as QJsonDocument::Indented") << false << QByteArray(R"({
    "empty_array": [
    ],
    "empty_object": {
    },
    "list": [
        -1,
        18446744073709551615,
        {"line": true, "none": null},
        {
            "deeper": "x"
        }
    ]
}
)");
    QTest::newRow("snapshot") << true << QByteArray(R"({
  "empty_array": [],
  "empty_object": {},
  "list": [
    -1,
    18446744073709551615,
    {"line": true, "none": null},
    {
      "deeper": "x"
    }
  ]
}
)");
}

void TestJsonWriter::layout()
{
    QFETCH(bool, snapshot);
    QFETCH(QByteArray, expected);
    QByteArray out;
    {
        JsonWriter json(snapshot ? JsonWriter::kSnapshot : JsonWriter::kReport,
                        [&](QByteArrayView piece) { out.append(piece); });
        // Each object value follows key() and each array value follows element(). end() closes the
        // innermost open container of either kind, so every begin call needs one.
        json.beginObject();
        json.key("empty_array");
        json.beginArray();
        json.end();
        json.key("empty_object");
        json.beginObject();
        json.end();
        json.key("list");
        json.beginArray();
        json.element();
        json.number(-1);
        json.element();
        // This is 2^64 - 1, which no signed 64-bit number can hold, hence the separate call.
        json.unsignedNumber(18446744073709551615ull);
        json.element();
        json.beginLineObject();
        json.key("line");
        json.boolean(true);
        json.key("none");
        json.null();
        json.end();
        json.element();
        json.beginObject();
        json.key("deeper");
        json.latin1("x");
        json.end();
        json.end();
        json.end();
        // The writer puts no line end after the outermost container, yet both expected texts have
        // one.
        json.raw("\n");
    }
    QCOMPARE(out, expected);
}

// A document of some MiB reaches its reader in pieces of at most 256 KiB, in order.
void TestJsonWriter::largeDocumentInPieces()
{
    // Each byte takes two in UTF-8, so one string is 6 MiB on output. That is far more than a
    // piece may hold, so the writer has to hand on text from the middle of a string.
    const QByteArray big(3 * 1024 * 1024, '\xe9');
    QByteArray whole;
    qsizetype pieces = 0, largest = 0;
    {
        JsonWriter json(JsonWriter::kReport, [&](QByteArrayView piece) {
            ++pieces;
            largest = qMax(largest, piece.size());
            whole.append(piece);
        });
        json.beginArray();
        for (int i = 0; i < 3; ++i) {
            json.element();
            json.latin1(big);
        }
        json.end();
    }
    QVERIFY(pieces > 1);
    QVERIFY(largest <= 256 * 1024);
    const QString text = QString::fromLatin1(big);
    QCOMPARE(whole, QJsonDocument(QJsonArray{text, text, text})
                        .toJson(QJsonDocument::Indented)
                        .chopped(1)); // the writer leaves the line end to its caller
}

QTEST_GUILESS_MAIN(TestJsonWriter)
#include "tst_jsonwriter.moc"
