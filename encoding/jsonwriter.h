#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <functional>
#include <vector>

// Where a writer hands what it wrote, in pieces of a few hundred KiB, so that a large
// document is never held whole.
using JsonPieces = std::function<void(QByteArrayView)>;

// Every JSON document the programs write, streamed: the caller gives members in the order
// they appear (the reports in alphabetical order, as QJsonDocument laid them out before),
// and the writer lays them out and escapes their strings in one of two styles. Strings are
// Latin-1 bytes (names), valid UTF-8, or a QString, each written as UTF-8.
class JsonWriter
{
public:
    struct Style
    {
        int indent;           // spaces a level
        bool visibleControls; // DEL and U+0080..U+009F escaped too, and \b and \f as \u
        bool emptyOnOneLine;  // "[]" rather than "[", a line end, the indent, "]"
    };
    // The reports: QJsonDocument::Indented's layout and escapes.
    static constexpr Style kReport{4, false, false};
    // Snapshots: two spaces a level, every control character shown as an escape.
    static constexpr Style kSnapshot{2, true, true};

    JsonWriter(Style style, JsonPieces put);
    ~JsonWriter(); // hands on what is left
    JsonWriter(const JsonWriter &) = delete;
    JsonWriter &operator=(const JsonWriter &) = delete;

    void beginObject() { begin('{', false); }
    void beginArray() { begin('[', false); }
    // An object whose members follow one another on its line, after ", ".
    void beginLineObject() { begin('{', true); }
    void end();
    // Before each member's value.
    void key(QByteArrayView name);
    // Before each element of an array.
    void element();

    void number(qint64 value);
    void unsignedNumber(quint64 value);
    void boolean(bool value) { raw(value ? "true" : "false"); }
    void null() { raw("null"); }
    void latin1(QByteArrayView text);
    void utf8(QByteArrayView text); // valid UTF-8
    void string(const QString &text);
    // Bytes as they are, such as the line end after the document.
    void raw(QByteArrayView bytes);

private:
    struct Open
    {
        char closing;
        bool oneLine;
        bool filled; // whether it has a member yet
    };
    void begin(char bracket, bool oneLine);
    void newLine(size_t depth);
    char *escape(char *out, uint c) const;
    char *room(qsizetype n);
    void done(const char *end) { m_used = end - m_bytes.constData(); }
    void flush();

    Style m_style;
    JsonPieces m_put;
    std::array<char, 256> m_short{};       // the letter of c's short escape, or 0
    std::array<bool, 256> m_needsEscape{}; // whether c is written as an escape
    std::vector<Open> m_open;
    QByteArray m_bytes; // its size is the room made; m_used of it are written
    qsizetype m_used = 0;
};
