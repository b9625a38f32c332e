#include "readers/deffile.h"

#include "platform/prefetch.h"
#include "readers/bytescan.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <new>

// The reader takes a .def file as llvm-dlltool and GNU dlltool do: a stream of tokens in
// which line ends are blanks, and keywords in capitals only. Statements may share a line
// ("LIBRARY x EXPORTS a b") and an entry's parts may spread over lines. Lines still count
// where the tools would take a likely mistake for something else; those are errors:
//  - An entry keyword in other letters ("foo data", "foo @1 Noname") on the line of the
//    entry: to the tools it is the next export, and foo loses its DATA.
//  - "@" followed by other than digits on the line of an entry ("foo @1x"), which the
//    tools take for the next export. At the start of a line it begins one ("@foo@8", a
//    fastcall name).
//  - A quote that does not end before the next LF.
//  - A comment that a lone CR seems to end, with more after the CR: it runs to the LF for
//    the tools, so what the author wrote after it is not read.
// "foo == bar" names an export of the import library that imports bar: the DLL exports bar.
// Such an entry adds bar, unless another entry already gives that export.

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// The bytes that end a word, as llvm-dlltool reads one: a blank or line end, '=', ',' or
// ';', and the NUL that no name can hold. One look-up a byte, where most of a file is words.
constexpr std::array<bool, 256> kEndsWord = [] {
    std::array<bool, 256> ends{};
    for (const char c : {' ', '\t', '\v', '\f', '\r', '\n', '=', ',', ';', '\0'})
        ends[uchar(c)] = true;
    return ends;
}();

// Where the bytes from i on stop being eight at a time without one that can end a word:
// a control byte below 0x0e, ' ', ',', ';' or '='. The rest is looked up a byte at a time.
qsizetype wordRunEnd(QByteArrayView text, qsizetype i)
{
    using namespace bytescan;
    for (; text.size() - i >= 8; i += 8) {
        const quint64 w = word(text.data() + i);
        if (below(w, 0x0e) | equal(w, ' ') | equal(w, ',') | equal(w, ';') | equal(w, '='))
            break;
    }
    return i;
}

enum class TokenKind { End, Word, Quoted, Equal, EqualEqual, Comma };

struct Token
{
    TokenKind kind = TokenKind::End;
    QByteArrayView text; // into the file's text
    int line = 0;
};

// A keyword as messages name it.
QString keyword(const Token &token)
{
    return QString::fromLatin1(token.text);
}

// A word or name for a message: as UTF-8, cut when long.
QString shown(QByteArrayView bytes)
{
    constexpr qsizetype kShown = 60;
    QString text = QString::fromUtf8(bytes.first(qMin(bytes.size(), kShown)));
    if (bytes.size() > kShown)
        text += QStringLiteral("...");
    return text;
}

// Cuts a file's text into tokens, up to ';' comments, and counts its lines: an LF, a CRLF or
// a lone CR ends one (a CR inside quotes is part of the name, as for the tools).
class Lexer
{
public:
    explicit Lexer(QByteArrayView text) : m_text(text) {}

    // The next token, End at the end. False, with what, on an unterminated quote, a NUL byte
    // or a comment that a lone CR seems to end; line() is where.
    bool next(Token *token, QString *what)
    {
        const qsizetype size = m_text.size();
        while (m_at < size) {
            const char c = m_text[m_at];
            if (c == ';') {
                if (!comment(what))
                    return false;
                continue;
            }
            if (c == '\n' || (c == '\r' && (m_at + 1 == size || m_text[m_at + 1] != '\n')))
                ++m_line;
            else if (!isSpace(c))
                break;
            ++m_at;
        }
        token->line = m_line;
        token->text = {};
        if (m_at == size) {
            token->kind = TokenKind::End;
            return true;
        }
        const char c = m_text[m_at];
        if (c == '=') {
            const bool twice = m_at + 1 < size && m_text[m_at + 1] == '=';
            token->kind = twice ? TokenKind::EqualEqual : TokenKind::Equal;
            m_at += twice ? 2 : 1;
        } else if (c == ',') {
            token->kind = TokenKind::Comma;
            ++m_at;
        } else if (c == '"') {
            // The next '"' is looked for once: text up to it is this token's only.
            const qsizetype end = m_text.indexOf('"', m_at + 1);
            const QByteArrayView text =
                end < 0 ? QByteArrayView() : m_text.sliced(m_at + 1, end - m_at - 1);
            if (end < 0 || text.contains('\n')) {
                *what = QStringLiteral("unterminated quote");
                return false;
            }
            if (text.contains('\0'))
                return nul(what);
            token->kind = TokenKind::Quoted;
            token->text = text;
            m_at = end + 1;
        } else {
            // As llvm-dlltool reads a word: up to a blank, '=', ',' or ';'. A '"' inside a
            // word is part of it.
            qsizetype end = wordRunEnd(m_text, m_at);
            while (end < size && !kEndsWord[uchar(m_text[end])])
                ++end;
            if (end < size && m_text[end] == '\0')
                return nul(what);
            token->kind = TokenKind::Word;
            token->text = m_text.sliced(m_at, end - m_at);
            m_at = end;
        }
        return true;
    }

    int line() const { return m_line; }

private:
    static bool nul(QString *what)
    {
        *what = QStringLiteral("a NUL byte, which no export name can hold");
        return false;
    }

    // Skips a comment, which runs to the LF as the tools read it. A lone CR in it followed
    // by more than blanks ends a line to whoever wrote the file, and not to the tools.
    bool comment(QString *what)
    {
        qsizetype end = m_text.indexOf('\n', m_at);
        if (end < 0)
            end = m_text.size();
        const QByteArrayView text = m_text.sliced(m_at, end - m_at);
        const qsizetype cr = text.indexOf('\r');
        if (cr < 0) {
            m_at = end;
            return true;
        }
        for (const char c : text.sliced(cr))
            if (!isSpace(c)) {
                *what = QStringLiteral("a comment that a lone CR seems to end: both dlltools "
                                       "read on to the next LF as comment");
                return false;
            }
        m_at += cr; // the blanks after it are counted as lines
        return true;
    }

    QByteArrayView m_text;
    qsizetype m_at = 0;
    int m_line = 1;
};

bool isWord(const Token &token, QByteArrayView keyword)
{
    return token.kind == TokenKind::Word && token.text == keyword;
}

bool isWordAnyCase(const Token &token, QByteArrayView keyword)
{
    return token.kind == TokenKind::Word && token.text.compare(keyword, Qt::CaseInsensitive) == 0;
}

bool allDigits(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A number as HEAPSIZE and STACKSIZE take it: decimal, or hexadecimal after 0x.
bool isNumber(QByteArrayView text)
{
    if (!text.startsWith("0x") && !text.startsWith("0X"))
        return allDigits(text);
    if (text.size() == 2)
        return false;
    for (const char c : text.sliced(2))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// The keywords that an entry takes after its name, in capitals only as the tools take them.
constexpr std::array<QByteArrayView, 4> kEntryKeywords = {"NONAME", "DATA", "CONSTANT", "PRIVATE"};

bool isEntryKeyword(const Token &token)
{
    for (const QByteArrayView keyword : kEntryKeywords)
        if (isWord(token, keyword))
            return true;
    return false;
}

// What a token can begin besides an entry.
enum class Statement { None, Library, Exports, Description, Version, Size, Sections, Attributes };

constexpr std::pair<QByteArrayView, Statement> kStatements[] = {
    {"LIBRARY", Statement::Library},   {"NAME", Statement::Library},
    {"EXPORTS", Statement::Exports},   {"DESCRIPTION", Statement::Description},
    {"VERSION", Statement::Version},   {"HEAPSIZE", Statement::Size},
    {"STACKSIZE", Statement::Size},    {"SECTIONS", Statement::Sections},
    {"SEGMENTS", Statement::Sections}, {"CODE", Statement::Attributes},
    {"DATA", Statement::Attributes}};

// Statements are keywords in capitals only, as the tools take them: "HeapSize" and "name"
// are export names. GNU dlltool's CODE and DATA set section attributes (DATA after an
// entry is the entry's).
Statement statementOf(const Token &token)
{
    // Most tokens are names: a word no keyword can be is told at once.
    const QByteArrayView text = token.text;
    if (token.kind != TokenKind::Word || text.size() < 4 || text.size() > 11 ||
        !QByteArrayView("LNEDVHSC").contains(text.front()))
        return Statement::None;
    for (const auto &[keyword, statement] : kStatements)
        if (text == keyword)
            return statement;
    return Statement::None;
}

// Whether a word is a statement keyword, or LIBRARY's BASE, in other letters: a name to
// the tools, and likely meant as the keyword where a name cannot stand.
bool isKeywordInOtherCase(const Token &token)
{
    if (token.text != "BASE" && isWordAnyCase(token, "BASE"))
        return true;
    for (const auto &[keyword, statement] : kStatements)
        if (isWordAnyCase(token, keyword))
            return true;
    return false;
}

// The attributes of a section, after its name in SECTIONS or after CODE and DATA: GNU
// dlltool's, and those of 16-bit segments.
bool isAttribute(const Token &token)
{
    static constexpr QByteArrayView attributes[] = {
        "READ",        "WRITE",    "EXECUTE",   "SHARED",      "NONSHARED",  "SINGLE",
        "MULTIPLE",    "NONE",     "PRELOAD",   "LOADONCALL",  "MOVEABLE",   "FIXED",
        "DISCARDABLE", "READONLY", "READWRITE", "EXECUTEONLY", "EXECUTEREAD"};
    if (token.kind != TokenKind::Word)
        return false;
    for (const QByteArrayView attribute : attributes)
        if (token.text == attribute)
            return true;
    return false;
}

// Whether a token can only continue the entry before it.
bool continuesEntry(const Token &token)
{
    if (token.kind == TokenKind::Equal || token.kind == TokenKind::EqualEqual)
        return true;
    if (token.kind != TokenKind::Word)
        return false;
    if (token.text == "@" || (token.text.startsWith('@') && allDigits(token.text.sliced(1))))
        return true;
    return isEntryKeyword(token);
}

// The names after '=' and '==' of an entry, which few entries have; empty where none was
// given, since an empty one is refused.
struct Targets
{
    QByteArrayView internal; // after '='
    QByteArrayView alias;    // after '=='
};

// An entry as read, in 32 bytes: its views are into the file's text, which outlives the reader.
struct Entry
{
    QByteArrayView name;
    int line = 0;
    quint32 ordinal = 0; // none: ordinal 0 is refused
    quint32 targets = 0; // + 1, of its Targets; 0 for none
    bool noname = false;
    bool data = false;
    quint8 keyFlags = 0; // of the key of its name or alias, when it is the first to give it
};

// What an export's key is given by, of the names in KeyTable and the ordinals alike.
enum KeyFlag : quint8 {
    kNamed = 1,    // an entry without '==' of this name
    kExported = 2, // the export of an entry without '=='
    kAliased = 4,  // the export of an entry with '==' that was kept
};

struct OrdinalKey
{
    quint32 entry = 0; // + 1, of the first entry kept with this ordinal; 0 for none
    quint8 flags = 0;
};

// The names that entries give, each once, by open addressing over one array with Qt's
// seeded hash, so that crafted names cannot pile up in one place. A key's flags are kept by
// the entry that first gave it.
class KeyTable
{
public:
    KeyTable(std::vector<Entry> &entries, const std::vector<Targets> &targets)
        : m_entries(entries), m_targets(targets)
    {
        size_t size = 16;
        while (size < 2 * entries.size())
            size *= 2;
        m_slots.assign(size, Slot{0, 0});
        m_mask = size - 1;
    }

    size_t hash(QByteArrayView key) const { return qHash(key, m_seed); }
    // Asks for the slot of a key of that hash, which flags will look at.
    void prefetchSlot(size_t hash) const { prefetch(&m_slots[hash & m_mask]); }

    // The flags of key, of the given hash, which entry gives as its name or (alias) its
    // alias; the entry keeps them when it is the first to give it.
    quint8 &flags(QByteArrayView key, size_t hash, quint32 entry, bool alias)
    {
        const quint32 tag = quint32(quint64(hash) >> 32 ^ quint64(hash));
        size_t at = hash & m_mask;
        while (m_slots[at].ref && (m_slots[at].tag != tag || keyOf(m_slots[at].ref) != key))
            at = (at + 1) & m_mask;
        Slot &slot = m_slots[at];
        if (!slot.ref)
            slot = Slot{tag, (entry + 1) | (alias ? kAlias : 0)};
        return m_entries[(slot.ref & ~kAlias) - 1].keyFlags;
    }

private:
    // An entry + 1, and whether the key is its alias; 0 for an empty slot.
    static constexpr quint32 kAlias = 1u << 31;
    struct Slot
    {
        quint32 tag;
        quint32 ref;
    };

    QByteArrayView keyOf(quint32 ref) const
    {
        const Entry &e = m_entries[(ref & ~kAlias) - 1];
        return ref & kAlias ? m_targets[e.targets - 1].alias : e.name;
    }

    std::vector<Entry> &m_entries;
    const std::vector<Targets> &m_targets;
    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    size_t m_seed = QHashSeed::globalSeed();
};

class Reader
{
public:
    Reader(ModuleExports *module, QString *error, ImageDetails details)
        : m_module(module), m_error(error), m_details(details)
    {
    }

    bool read(QByteArrayView text)
    {
        if (text.startsWith("\xef\xbb\xbf"))
            text = text.sliced(3);
        // An entry takes two bytes or more, a name and a blank after it: room for them all,
        // which stays untouched beyond what is used.
        m_entries.reserve(size_t(qMin(text.size() / 2 + 1, qsizetype(kMaxExportNames))));
        m_lexer = Lexer(text);
        if (!advance())
            return false;
        while (m_token.kind != TokenKind::End && m_module->read.stoppedAt == ReadLimit::None)
            if (!readStatement())
                return false;
        return resolve();
    }

private:
    bool fail(const QString &what, int line)
    {
        *m_error = QStringLiteral("line %1: %2").arg(line).arg(what);
        return false;
    }

    // Moves to the next token, remembering the line of the one before.
    bool advance()
    {
        m_lastLine = m_token.line;
        QString what;
        return m_lexer.next(&m_token, &what) || fail(what, m_lexer.line());
    }

    // Whether the token can be a name: quoted, or a word that no keyword takes.
    static bool isName(const Token &token)
    {
        return token.kind == TokenKind::Quoted ||
               (token.kind == TokenKind::Word && !continuesEntry(token) &&
                statementOf(token) == Statement::None);
    }

    // A statement, or in EXPORTS an entry, from the current token on.
    bool readStatement()
    {
        const Token start = m_token;
        const Statement statement = statementOf(start);
        if (statement != Statement::None)
            m_inExports = statement == Statement::Exports;
        switch (statement) {
        case Statement::Library:
            return readLibrary();
        case Statement::Exports:
            return advance();
        case Statement::Description:
            if (!advance())
                return false;
            if (!isName(m_token))
                return fail(QStringLiteral("%1 needs a text").arg(keyword(start)), start.line);
            return advance();
        case Statement::Version:
            return readVersion();
        case Statement::Size:
            return readSize();
        case Statement::Sections:
            return readSections();
        case Statement::Attributes:
            if (!advance())
                return false;
            while (isAttribute(m_token))
                if (!advance())
                    return false;
            return true;
        case Statement::None:
            break;
        }
        if (m_inExports)
            return readEntry();
        if (start.kind == TokenKind::Word && continuesEntry(start))
            return fail(QStringLiteral("%1 without an entry before it").arg(shown(start.text)),
                        start.line);
        return fail(isKeywordInOtherCase(start)
                        ? QStringLiteral("an entry before EXPORTS (keywords are written in "
                                         "capitals)")
                        : QStringLiteral("an entry before EXPORTS"),
                    start.line);
    }

    // LIBRARY or NAME, the name, and BASE=address or GNU's INIT and TERM words, which are
    // accepted and ignored.
    bool readLibrary()
    {
        const Token start = m_token;
        if (m_libraryLine)
            return fail(QStringLiteral("a second LIBRARY or NAME statement (the first is on "
                                       "line %1)")
                            .arg(m_libraryLine),
                        start.line);
        m_libraryLine = start.line;
        if (!advance())
            return false;
        if (m_token.kind == TokenKind::Quoted ||
            (isName(m_token) && !isWord(m_token, "BASE") && !isLibraryWord(m_token))) {
            if (!m_token.text.isEmpty())
                m_module->dllName = m_token.text.toByteArray();
            if (!advance())
                return false;
        } else if (m_token.kind == TokenKind::Equal || m_token.kind == TokenKind::EqualEqual ||
                   m_token.kind == TokenKind::Comma) {
            return fail(QStringLiteral("%1 needs a name").arg(keyword(start)), start.line);
        }
        while (true) {
            if (isLibraryWord(m_token)) {
                if (!advance())
                    return false;
            } else if (isWord(m_token, "BASE")) {
                const int line = m_token.line;
                if (!advance())
                    return false;
                const bool equal = m_token.kind == TokenKind::Equal;
                if (equal && !advance())
                    return false;
                if (!equal || m_token.kind != TokenKind::Word || !isNumber(m_token.text))
                    return fail(QStringLiteral("BASE needs an address after '='"), line);
                if (!advance())
                    return false;
            } else {
                return true;
            }
        }
    }

    static bool isLibraryWord(const Token &token)
    {
        return isWord(token, "INITINSTANCE") || isWord(token, "INITGLOBAL") ||
               isWord(token, "TERMINSTANCE") || isWord(token, "TERMGLOBAL");
    }

    bool readVersion()
    {
        const Token start = m_token;
        if (!advance())
            return false;
        bool ok = m_token.kind == TokenKind::Word;
        if (ok) {
            const QByteArrayView text = m_token.text;
            const qsizetype dot = text.indexOf('.');
            ok = dot < 0 ? allDigits(text)
                         : allDigits(text.first(dot)) && allDigits(text.sliced(dot + 1));
        }
        if (!ok)
            return fail(QStringLiteral("%1 needs a version such as 1.2").arg(keyword(start)),
                        start.line);
        return advance();
    }

    // HEAPSIZE or STACKSIZE: reserve[,commit].
    bool readSize()
    {
        const Token start = m_token;
        const auto number = [&] {
            return m_token.kind == TokenKind::Word && isNumber(m_token.text);
        };
        if (!advance())
            return false;
        bool ok = number();
        if (ok) {
            if (!advance())
                return false;
            if (m_token.kind == TokenKind::Comma) {
                if (!advance())
                    return false;
                ok = number();
                if (ok && !advance())
                    return false;
            }
        }
        return ok || fail(QStringLiteral("%1 needs a size, and a commit size after a comma")
                              .arg(keyword(start)),
                          start.line);
    }

    // Sections, each a name and its attributes (READ WRITE SHARED ...), which are accepted
    // and ignored, up to the next statement.
    bool readSections()
    {
        const auto refuse = [&](int line) {
            return fail(QStringLiteral("a section needs attributes such as READ or SHARED, and "
                                       "an entry must follow EXPORTS"),
                        line);
        };
        if (!advance())
            return false;
        while (m_token.kind != TokenKind::End && statementOf(m_token) == Statement::None) {
            const int line = m_token.line;
            if (m_token.kind != TokenKind::Quoted && m_token.kind != TokenKind::Word)
                return refuse(line);
            if (!advance())
                return false;
            if (!isAttribute(m_token))
                return refuse(line);
            while (isAttribute(m_token))
                if (!advance())
                    return false;
        }
        return true;
    }

    bool readEntry()
    {
        const Token name = m_token;
        if (name.kind == TokenKind::Equal || name.kind == TokenKind::EqualEqual ||
            name.kind == TokenKind::Comma)
            return fail(QStringLiteral("an entry needs a name first"), name.line);
        if (continuesEntry(name))
            return fail(QStringLiteral("%1 without an entry before it").arg(shown(name.text)),
                        name.line);
        if (name.text.isEmpty())
            return fail(QStringLiteral("an empty name"), name.line);
        if (m_entries.size() >= kMaxExportNames) {
            m_module->read.stoppedAt = ReadLimit::Names;
            return true;
        }
        m_nameBytes += quint64(name.text.size());
        if (m_nameBytes > kMaxNameBytes) {
            m_module->read.stoppedAt = ReadLimit::NameBytes;
            return true;
        }
        Entry entry;
        entry.line = name.line;
        entry.name = name.text;
        m_entries.push_back(entry);
        return advance() && readModifiers(&m_entries.back());
    }

    // What follows an entry's name, on its line or after: =internal, ==alias, @ordinal,
    // NONAME, DATA, CONSTANT, PRIVATE. Up to a token that begins something else.
    bool readModifiers(Entry *entry)
    {
        while (true) {
            const Token token = m_token;
            const bool sameLine = token.line == m_lastLine;
            if (token.kind == TokenKind::Equal || token.kind == TokenKind::EqualEqual) {
                if (!readTarget(entry, token))
                    return false;
            } else if (token.kind == TokenKind::Word && token.text.startsWith('@') &&
                       (sameLine || continuesEntry(token))) {
                // On a line of its own, "@foo@8" begins an entry (a fastcall name).
                if (!readOrdinal(entry, token))
                    return false;
            } else if (isWord(token, "NONAME")) {
                entry->noname = true;
            } else if (isWord(token, "DATA") || isWord(token, "CONSTANT")) {
                entry->data = true;
            } else if (isWord(token, "PRIVATE")) {
                // Left out of import libraries; the DLL still exports it.
            } else if (token.kind == TokenKind::Comma) {
                return fail(QStringLiteral("unexpected ',' in an entry"), token.line);
            } else if (sameLine && std::any_of(kEntryKeywords.cbegin(), kEntryKeywords.cend(),
                                               [&](QByteArrayView keyword) {
                                                   return isWordAnyCase(token, keyword);
                                               })) {
                return fail(QStringLiteral("unknown keyword '%1' in an entry (keywords are "
                                           "written in capitals)")
                                .arg(shown(token.text)),
                            token.line);
            } else {
                return true;
            }
            if (!advance())
                return false;
        }
    }

    // "=internal" or "==alias", at token; the name is the current token after.
    bool readTarget(Entry *entry, const Token &token)
    {
        const bool alias = token.kind == TokenKind::EqualEqual;
        const char *sign = alias ? "==" : "=";
        const Targets given = targetsOf(*entry);
        if (!(alias ? given.alias : given.internal).isEmpty())
            return fail(QStringLiteral("a second '%1' in an entry").arg(sign), token.line);
        if (!advance())
            return false;
        if (!isName(m_token) || m_token.text.isEmpty())
            return fail(QStringLiteral("'%1' needs a name after it").arg(sign), token.line);
        if (!entry->targets) {
            m_targets.emplace_back();
            entry->targets = quint32(m_targets.size());
        }
        Targets &targets = m_targets[entry->targets - 1];
        (alias ? targets.alias : targets.internal) = m_token.text;
        return true;
    }

    // "@ordinal" or "@ ordinal", at token.
    bool readOrdinal(Entry *entry, const Token &token)
    {
        QByteArrayView number = token.text.sliced(1);
        if (number.isEmpty()) {
            if (!advance())
                return false;
            if (m_token.kind != TokenKind::Word)
                return fail(QStringLiteral("'@' needs an ordinal after it"), token.line);
            number = m_token.text;
        }
        if (entry->ordinal)
            return fail(QStringLiteral("a second ordinal in an entry"), token.line);
        if (!allDigits(number))
            return fail(QStringLiteral("'%1' is not an ordinal").arg(shown(number)), token.line);
        bool ok = false;
        const uint value = number.toUInt(&ok);
        if (!ok || value == 0 || value > 65535) {
            // As a number reads, without the zeros before it.
            qsizetype zeros = 0;
            while (zeros + 1 < number.size() && number[zeros] == '0')
                ++zeros;
            return fail(
                QStringLiteral("ordinal %1 is outside 1-65535").arg(shown(number.sliced(zeros))),
                token.line);
        }
        entry->ordinal = value;
        m_maxOrdinal = qMax(m_maxOrdinal, value);
        return true;
    }

    Targets targetsOf(const Entry &e) const
    {
        return e.targets ? m_targets[e.targets - 1] : Targets();
    }

    // Checks the entries against each other and sets the module's names and details.
    bool resolve()
    {
        // An entry's export is a name, or for NONAME its ordinal. Names are told apart by
        // their bytes, in a table of views (QHash and QSet took a node and a copy per name);
        // ordinals, 1-65535, by one slot each.
        KeyTable names(m_entries, m_targets);
        std::vector<OrdinalKey> ordinals(size_t(m_maxOrdinal) + 1);
        return markExported(&names, &ordinals) && listExports(&names, &ordinals);
    }

    // Marks what each entry without '==' exports; a name given twice is an error.
    bool markExported(KeyTable *names, std::vector<OrdinalKey> *ordinals)
    {
        // Each name is hashed some entries ahead, and its slot asked for meanwhile.
        constexpr quint32 kAhead = 16;
        const quint32 count = quint32(m_entries.size());
        size_t ahead[kAhead];
        const auto hashAhead = [&](quint32 i) {
            ahead[i % kAhead] = names->hash(m_entries[i].name);
            names->prefetchSlot(ahead[i % kAhead]);
        };
        for (quint32 i = 0; i < qMin(count, kAhead); ++i)
            hashAhead(i);
        for (quint32 i = 0; i < count; ++i) {
            const Entry &e = m_entries[i];
            const size_t hash = ahead[i % kAhead];
            if (i + kAhead < count)
                hashAhead(i + kAhead);
            if (e.noname && !e.ordinal)
                return fail(QStringLiteral("NONAME without an ordinal"), e.line);
            if (!targetsOf(e).alias.isEmpty())
                continue;
            quint8 &flags = names->flags(e.name, hash, i, false);
            if (flags & kNamed) {
                const auto first =
                    std::find_if(m_entries.cbegin(), m_entries.cend(),
                                 [&](const Entry &f) { return &f.keyFlags == &flags; });
                return fail(QStringLiteral("%1 is given twice (first on line %2)")
                                .arg(shown(e.name))
                                .arg(first->line),
                            e.line);
            }
            flags |= kNamed;
            if (e.noname)
                (*ordinals)[e.ordinal].flags |= kExported;
            else
                flags |= kExported;
        }
        return true;
    }

    // The module's names and details, entry by entry; an alias of an export given already
    // adds nothing, and an ordinal given twice is an error.
    bool listExports(KeyTable *names, std::vector<OrdinalKey> *ordinals)
    {
        if (m_details == ImageDetails::Read)
            m_module->details.reserve(m_entries.size());
        NameBlocks blocks(&m_module->names);
        blocks.reserve(m_entries.size());
        m_module->storage = blocks.storage();
        for (quint32 i = 0; i < quint32(m_entries.size()); ++i) {
            const Entry &e = m_entries[i];
            const Targets targets = targetsOf(e);
            if (!targets.alias.isEmpty()) {
                quint8 &flags =
                    e.noname ? (*ordinals)[e.ordinal].flags
                             : names->flags(targets.alias, names->hash(targets.alias), i, true);
                if (flags & (kExported | kAliased))
                    continue; // an import library's second name for an export given already
                flags |= kAliased;
            }
            if (e.ordinal) {
                quint32 &owner = (*ordinals)[e.ordinal].entry;
                if (owner)
                    return fail(QStringLiteral("ordinal %1 is given twice (first on line %2, "
                                               "to %3)")
                                    .arg(e.ordinal)
                                    .arg(m_entries[owner - 1].line)
                                    .arg(shown(m_entries[owner - 1].name)),
                                e.line);
                owner = i + 1;
            }
            if (!takeName(&blocks, e, targets))
                throw std::bad_alloc();
            if (m_details == ImageDetails::Skipped)
                continue;
            ExportDetail &detail = m_module->details.emplace_back();
            if (e.ordinal)
                detail.ordinal = e.ordinal;
            detail.data = e.data;
            detail.unnamed = e.noname;
            detail.forwardingKnown = true;
            if (targets.internal.contains('.'))
                detail.forwarder = targets.internal.toByteArray();
        }
        return true;
    }

    // The name an entry exports under: its alias, its own, or for NONAME ordinal_N.
    static bool takeName(NameBlocks *blocks, const Entry &e, const Targets &targets)
    {
        if (e.noname) {
            char unnamed[24] = "ordinal_";
            const auto end = std::to_chars(unnamed + 8, unnamed + sizeof unnamed, e.ordinal);
            return blocks->take(unnamed, end.ptr - unnamed);
        }
        const QByteArrayView name = targets.alias.isEmpty() ? e.name : targets.alias;
        return blocks->take(name.data(), name.size());
    }

    ModuleExports *m_module;
    QString *m_error;
    ImageDetails m_details;
    Lexer m_lexer{QByteArrayView()};
    Token m_token;      // the current one
    int m_lastLine = 0; // the line of the token before it
    int m_libraryLine = 0;
    bool m_inExports = false;
    quint64 m_nameBytes = 0;
    quint32 m_maxOrdinal = 0; // of the entries, at most 65535
    std::vector<Entry> m_entries;
    std::vector<Targets> m_targets;
};

// Writing. A name is written bare when both dlltools and the reader take it so, quoted when
// it can be, and bare again when only a '"' inside it keeps it from being quoted.

bool isBareStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' || c == '?';
}

bool isBareChar(char c)
{
    return isBareStart(c) || (c >= '0' && c <= '9') || c == '@';
}

// Every keyword of llvm-dlltool, GNU dlltool and the reader, which a bare name must not be
// in any letter case.
bool isKeyword(QByteArrayView name)
{
    static const char *const keywords[] = {
        "BASE",     "CODE",      "CONSTANT",   "DATA",         "DESCRIPTION", "EXECUTE",  "EXPORTS",
        "HEAPSIZE", "IMPORTS",   "INITGLOBAL", "INITINSTANCE", "LIBRARY",     "MULTIPLE", "NAME",
        "NONAME",   "NONSHARED", "PRIVATE",    "READ",         "SECTIONS",    "SEGMENTS", "SHARED",
        "SINGLE",   "STACKSIZE", "TERMGLOBAL", "TERMINSTANCE", "VERSION",     "WRITE"};
    for (const char *keyword : keywords)
        if (name.compare(QByteArrayView(keyword), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Whether a name, or a part of a dotted one, can be written bare.
bool isBare(QByteArrayView name)
{
    if (name.isEmpty() || !isBareStart(name[0]) || isKeyword(name))
        return false;
    for (const char c : name)
        if (!isBareChar(c))
            return false;
    return true;
}

// A DLL's name ("sample.dll") or a forwarder's target ("KERNEL32.Sleep") is written bare
// when each part between its dots is; "KERNEL32.#12" never is, since GNU's tools cannot
// take it bare.
bool isBareDotted(QByteArrayView name)
{
    while (true) {
        const qsizetype dot = name.indexOf('.');
        if (!isBare(dot < 0 ? name : name.first(dot)))
            return false;
        if (dot < 0)
            return true;
        name = name.sliced(dot + 1);
    }
}

bool canQuote(QByteArrayView name)
{
    return !name.isEmpty() && !name.contains('"') && !name.contains('\n') && !name.contains('\0');
}

// Whether llvm-dlltool and the reader take name bare as one word, GNU dlltool aside.
bool isWordOnly(QByteArrayView name)
{
    if (name.isEmpty() || name.startsWith('"') || isKeyword(name))
        return false;
    for (const char c : name)
        if (isSpace(c) || c == '\n' || c == '=' || c == ',' || c == ';' || c == '\0')
            return false;
    return !(name.startsWith('@') && (name.size() == 1 || allDigits(name.sliced(1))));
}

// name as written, or none when a .def file cannot hold it.
std::optional<QByteArray> spelled(const QByteArray &name, bool dotted = false)
{
    if (dotted ? isBareDotted(name) : isBare(name))
        return name;
    if (canQuote(name))
        return '"' + name + '"';
    if (isWordOnly(name))
        return name;
    return std::nullopt;
}

// A name as a comment shows it: control bytes as \xNN.
QByteArray commented(const QByteArray &name)
{
    QByteArray text;
    for (const char c : name) {
        const uchar u = uchar(c);
        if (u < 0x20 || u == 0x7f)
            text += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        else
            text += c;
    }
    return '"' + text + '"';
}

QByteArray fileNameOf(const QByteArray &path)
{
    const qsizetype slash = qMax(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return path.sliced(slash + 1);
}

} // namespace

Outcome readDefFile(QByteArrayView text, ModuleExports *module, ImageDetails details)
{
    *module = ModuleExports();
    Outcome outcome;
    try {
        Reader reader(module, &outcome.error, details);
        if (reader.read(text))
            return outcome;
    } catch (const std::bad_alloc &) {
        outcome.error = QStringLiteral("not enough memory to read it"); // as a snapshot says it
    }
    *module = ModuleExports();
    return outcome;
}

// The EXPORTS statement's entries, one export at a time.
struct DefEntries
{
    QByteArray out;
    QSet<QByteArray> named; // every name the unnamed exports' written names must differ from
    QSet<QByteArray> written;
    QHash<quint32, QByteArray> ordinals; // ordinal -> the name first written with it

    void add(const QByteArray &name, const ExportDetail &d)
    {
        const bool ordinalFits = d.ordinal && *d.ordinal >= 1 && *d.ordinal <= 65535;
        std::optional<QByteArray> line = d.unnamed ? unnamedName(d, ordinalFits) : namedName(name);
        if (!line)
            return;
        QByteArray note;
        if (d.forwarder) {
            const std::optional<QByteArray> target =
                d.forwarder->contains('.') ? spelled(*d.forwarder, true) : std::nullopt;
            if (target)
                *line += " = " + *target;
            else
                note +=
                    "; forwarded to " + commented(*d.forwarder) + ", which cannot be written here";
        }
        if (ordinalFits && !ordinals.contains(*d.ordinal)) {
            ordinals.insert(*d.ordinal, name);
            *line += " @" + QByteArray::number(*d.ordinal);
            if (d.unnamed)
                *line += " NONAME";
        } else if (d.ordinal) {
            note += (note.isEmpty() ? "; " : "; and ") + QByteArray("ordinal ") +
                    QByteArray::number(*d.ordinal) +
                    (ordinalFits ? ", which " + commented(ordinals.value(*d.ordinal)) +
                                       " has here: a .def file gives an ordinal once"
                                 : QByteArray(", outside 1-65535"));
        }
        if (d.data)
            *line += " DATA";
        out += "    " + *line + (note.isEmpty() ? QByteArray() : ' ' + note) + '\n';
    }

private:
    // An unnamed export's entry name, or nullopt where a comment says why it has none.
    std::optional<QByteArray> unnamedName(const ExportDetail &d, bool ordinalFits)
    {
        if (!ordinalFits) {
            out += "; An unnamed export" +
                   (d.ordinal ? " at ordinal " + QByteArray::number(*d.ordinal) : "") +
                   " cannot be written here.\n";
            return std::nullopt;
        }
        if (ordinals.contains(*d.ordinal)) {
            out += "; Ordinal " + QByteArray::number(*d.ordinal) + ", which " +
                   commented(ordinals.value(*d.ordinal)) +
                   " has here, is exported unnamed too: a .def file gives an ordinal once.\n";
            return std::nullopt;
        }
        // Its written name is only the import library's: the reader names it anew.
        QByteArray alias = "ordinal_" + QByteArray::number(*d.ordinal);
        while (named.contains(alias))
            alias += '_';
        named.insert(alias);
        return alias;
    }

    // A name as an entry writes it, or nullopt where a comment says why it is not written.
    std::optional<QByteArray> namedName(const QByteArray &name)
    {
        std::optional<QByteArray> spelling = spelled(name);
        if (!spelling) {
            out += "; The name " + commented(name) + " cannot be written here.\n";
            return std::nullopt;
        }
        if (written.contains(name)) {
            out += "; " + commented(name) + " is exported twice; written once.\n";
            return std::nullopt;
        }
        written.insert(name);
        // llvm-dlltool takes "@12" after an entry as that entry's ordinal, even quoted:
        // such a name begins an EXPORTS statement of its own.
        if (name.startsWith('@') && (name.size() == 1 || allDigits(name.sliced(1))))
            out += "EXPORTS\n";
        return spelling;
    }
};

QByteArray writeDefFile(const ModuleExports &module)
{
    QByteArray out = "; Written by tolvane-exports.\n";
    const QByteArray dllName = module.dllName.value_or(fileNameOf(module.path));
    if (const auto name = spelled(dllName, true); name && !dllName.isEmpty())
        out += "LIBRARY " + *name + '\n';
    else if (!dllName.isEmpty())
        out += "; The DLL's name " + commented(dllName) + " cannot be written here.\n";

    const auto detailOf = [&](size_t i) {
        return i < module.details.size() ? module.details[i] : ExportDetail();
    };
    bool byOrdinalForwarder = false;
    DefEntries entries;
    for (size_t i = 0; i < module.names.size(); ++i) {
        const ExportDetail d = detailOf(i);
        byOrdinalForwarder = byOrdinalForwarder || (d.forwarder && d.forwarder->contains(".#"));
        if (!d.unnamed)
            entries.named.insert(module.names[i]);
    }
    if (byOrdinalForwarder)
        out += "; GNU dlltool cannot take a forwarder by ordinal (DLL.#12) bare: it prints\n"
               "; \"Syntax error in def file\", exits 0 and drops the entries after it.\n"
               "; Those targets are quoted here, as GNU dlltool and ld take them.\n";
    out += "EXPORTS\n";
    entries.out = std::move(out);
    for (size_t i = 0; i < module.names.size(); ++i)
        entries.add(module.names[i], detailOf(i));
    return entries.out;
}
