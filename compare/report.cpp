/*
 * Writes the difference report in two ways from the same fixed headings. One builds it whole from
 * QStrings in a buffer sized beforehand; the other converts Latin-1 bytes through a fixed block
 * and hands each filled block to a callback. Both write the header, then three sections of one
 * name per line.
 */
#include "compare/report.h"

#include "encoding/latin1.h"

#include <QStringEncoder>

#include <cstring>

namespace {

const char *const kHeader = "######################\n"
                            "DLL Export Differentiation \n"
                            "######################\n";
const char *const kFirstHeading = "#First DLL Export: \n";
const char *const kSecondHeading = "#Second DLL Export: \n";
const char *const kCommonHeading = "#Common: \n";

} // namespace

QByteArray formatReport(const QStringList &firstOnly, const QStringList &secondOnly,
                        const QStringList &inOneImageOnly)
{
    const struct
    {
        const char *heading;
        const QStringList &names;
    } sections[] = {
        {kFirstHeading, firstOnly}, {kSecondHeading, secondOnly}, {kCommonHeading, inOneImageOnly}};

    // One allocation for the whole report, sized for the worst UTF-8 expansion, since a
    // temporary per name made formatting cost more than reading both images.
    QStringEncoder utf8(QStringEncoder::Utf8);
    // The writes below are unchecked, so whatever they put must be counted here: the header, each
    // heading, and for each name its worst-case size plus one byte for the line end.
    qsizetype capacity = qsizetype(qstrlen(kHeader));
    for (const auto &section : sections) {
        capacity += qsizetype(qstrlen(section.heading));
        for (const QString &name : section.names)
            capacity += utf8.requiredSpace(name.size()) + 1;
    }
    QByteArray report(capacity, Qt::Uninitialized);
    char *out = report.data();
    const auto put = [&out](const char *text) {
        const size_t size = qstrlen(text);
        memcpy(out, text, size);
        out += size;
    };
    put(kHeader);
    for (const auto &section : sections) {
        put(section.heading);
        for (const QString &name : section.names) {
            out = utf8.appendToBuffer(out, name);
            *out++ = '\n';
        }
    }
    // The capacity was an upper bound; this cuts off the uninitialized bytes after the last one
    // written.
    report.truncate(out - report.constData());
    return report;
}

QByteArray formatReport(const QStringList &firstOnly, const QStringList &secondOnly)
{
    return formatReport(firstOnly, secondOnly, firstOnly + secondOnly);
}

namespace {

// Latin-1 text as UTF-8 into a block that is handed on whenever it fills.
class PieceWriter
{
public:
    explicit PieceWriter(const OutputPieces &put) : m_put(put) {}
    ~PieceWriter() { flush(); }

    void text(const char *ascii) { latin1(QByteArrayView(ascii)); }
    void latin1(QByteArrayView text)
    {
        // In segments that fit an empty block however many bytes take two.
        constexpr qsizetype kSegment = kBlockSize / 2;
        // A segment has at most 131072 bytes and at most doubles in UTF-8, to 262144, exactly one
        // block. With 200000 bytes used, 62144 are free, so a segment of 40000, which may need
        // 80000, flushes first.
        for (qsizetype at = 0; at < text.size(); at += kSegment) {
            const QByteArrayView segment = text.sliced(at, qMin(kSegment, text.size() - at));
            if (kBlockSize - m_used < size_t(2 * segment.size()))
                flush();
            m_used = size_t(latin1ToUtf8(m_block + m_used, segment) - m_block);
        }
    }
    void line(QByteArrayView name)
    {
        latin1(name);
        // The name may have filled the block to its last byte, leaving no room for the line end.
        if (m_used == kBlockSize)
            flush();
        m_block[m_used++] = '\n';
    }

private:
    static constexpr size_t kBlockSize = 256 * 1024;
    void flush()
    {
        // The view points into m_block, which the next text overwrites, so the callback must use
        // or copy the bytes before it returns. An empty block is not handed on.
        if (m_used)
            m_put(QByteArrayView(m_block, qsizetype(m_used)));
        m_used = 0;
    }

    const OutputPieces &m_put;
    char m_block[kBlockSize];
    size_t m_used = 0;
};

} // namespace

void formatReport(const std::vector<QByteArrayView> &firstOnly,
                  const std::vector<QByteArrayView> &secondOnly, const OutputPieces &put)
{
    // Its destructor hands on the last, partly filled block when this function returns.
    const auto out = std::make_unique<PieceWriter>(put); // too big for every thread's stack
    const auto lines = [&](const std::vector<QByteArrayView> &names) {
        for (const QByteArrayView name : names)
            out->line(name);
    };
    out->text(kHeader);
    out->text(kFirstHeading);
    lines(firstOnly);
    out->text(kSecondHeading);
    lines(secondOnly);
    out->text(kCommonHeading);
    lines(firstOnly);
    lines(secondOnly);
}
