// The Markdown forms the programs write names in, rendered by cmark-gfm as GitHub renders
// them: every name must come out as the text it is (its control characters as a terminal
// shows them), never as a heading, a list, a link, HTML or the end of a block.
#include "cli/markdown.h"
#include "platform/console.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

// The HTML that cmark-gfm makes of markdown, with GitHub's extensions and its raw HTML kept.
QByteArray rendered(const QString &program, const QString &markdown)
{
    QProcess process;
    // Without --unsafe, cmark-gfm replaces raw HTML with a placeholder comment, so the details and
    // summary tags of the fifth form below would be lost.
    process.start(program, {"--unsafe", "-e", "table", "-e", "strikethrough", "-e", "autolink",
                            "-e", "tagfilter", "-e", "tasklist"});
    // Failures come back as strings that equal none of the expected HTML, so the caller's QCOMPARE
    // fails and shows which step went wrong.
    if (!process.waitForStarted())
        return "<not started>";
    process.write(markdown.toUtf8());
    // cmark-gfm reads its input to the end, so with the channel left open it would wait until the
    // timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return "<failed>";
    return process.readAllStandardOutput();
}

// Text as cmark-gfm writes it into HTML.
QByteArray htmlText(const QString &text)
{
    QString escaped = text;
    // The ampersand goes first: replaced later, it would turn the "&lt;" made from "<" into
    // "&amp;lt;".
    escaped.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;").replace('"', "&quot;");
    return escaped.toUtf8();
}

} // namespace

class TestMarkdown : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void namesShowAsText_data();
    void namesShowAsText();

private:
    QString m_cmark;
};

void TestMarkdown::initTestCase()
{
    m_cmark = QStandardPaths::findExecutable("cmark-gfm");
    // A skip in initTestCase skips the whole class, so m_cmark is never empty in the tests.
    if (m_cmark.isEmpty())
        QSKIP("cmark-gfm (Debian's cmark-gfm) is not installed");
}

void TestMarkdown::namesShowAsText_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("CSI") << "red\x1b[31mX";
    QTest::newRow("OSC") << "osc\x1b]0;owned\x07";
    // The literal is split because a hex escape takes every hex digit after it: "\x9b31m" would be
    // read as \x9b31.
    QTest::newRow("C1 CSI") << QString::fromLatin1("c1\x9b"
                                                   "31m");
    QTest::newRow("newline, heading") << "line\n# Injected";
    QTest::newRow("newline, fence") << "x\n```\n<b>html</b>";
    QTest::newRow("backquotes inside") << "a```b";
    QTest::newRow("backquote first") << "`lead";
    QTest::newRow("backquote last") << "trail`";
    QTest::newRow("backquotes only") << "````";
    QTest::newRow("template") << "std::unique_lock<std::mutex>&";
    QTest::newRow("HTML") << "<b>bold</b><script>alert(1)</script>";
    QTest::newRow("entity") << "&amp; &#35;";
    QTest::newRow("pipe") << "pipe|cell";
    // In a table cell "\|" is itself an escaped pipe, so both characters have to survive.
    QTest::newRow("backslash and pipe") << "a\\|b";
    QTest::newRow("emphasis, links") << "*em* _em_ ~~gone~~ [link](x) ![img](y) <http://x>";
    QTest::newRow("links of their own") << "http://x.example/a_b www.example.org/_x_";
    QTest::newRow("heading") << "# heading";
    QTest::newRow("closing hashes") << "trailing #";
    QTest::newRow("list") << "- item";
    QTest::newRow("ordered list") << "12. item";
    QTest::newRow("quote") << "> quote";
    QTest::newRow("indented") << "    code";
    QTest::newRow("rule") << "---";
    QTest::newRow("backslashes") << "back\\slash\\*";
}

void TestMarkdown::namesShowAsText()
{
    QFETCH(QString, name);
    const QByteArray text = htmlText(terminalText(name));
    // The expected text comes from terminalText too, so a raw control character left in it could
    // match on both sides; this check rules that out.
    QVERIFY(!text.contains('\n') && !text.contains('\x1b'));
    QCOMPARE(rendered(m_cmark, markdownText(name) + '\n'), "<p>" + text + "</p>\n");
    QCOMPARE(rendered(m_cmark, "- " + markdownText(name) + '\n'),
             "<ul>\n<li>" + text + "</li>\n</ul>\n");
    // A heading drops closing hashes, so "trailing #" would lose its last character here if left
    // unescaped.
    QCOMPARE(rendered(m_cmark, "## " + markdownText(name) + '\n'), "<h2>" + text + "</h2>\n");
    QCOMPARE(rendered(m_cmark, "| a |\n|---|\n| " + markdownText(name) + " |\n"),
             "<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>" + text +
                 "</td>\n</tr>\n</tbody>\n</table>\n");
    // Markdown is not parsed in an HTML block, so the summary takes markdownHtml; the blank line
    // ends that block and lets the code block begin.
    QCOMPARE(rendered(m_cmark, "<details><summary>" + markdownHtml(name) + "</summary>\n\n" +
                                   markdownCodeBlock({name, "next"}) + "\n</details>\n"),
             "<details><summary>" + text + "</summary>\n<pre><code>" + text +
                 "\nnext\n</code></pre>\n</details>\n");
    // Backslash escapes do not work in a code span, and the words after it show that a name such
    // as "a```b" does not close it early.
    QCOMPARE(rendered(m_cmark, "## " + markdownCode(name) + ": does not load\n"),
             "<h2><code>" + text + "</code>: does not load</h2>\n");
}

QTEST_MAIN(TestMarkdown)
#include "tst_markdown.moc"
