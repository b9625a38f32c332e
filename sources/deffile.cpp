#include "sources/deffile.h"

#include "sources/bytescan.h"
#include "sources/prefetch.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <new>

// The reader takes a .def file a line at a time, as people write them: a statement, or one
// export entry, on each line. llvm-dlltool and GNU dlltool read a stream of tokens instead,
// with newlines as blanks, and their keywords only in capitals; where that matters:
//  - A line in EXPORTS that begins with what can only continue an entry (@ordinal, NONAME,
//    DATA, CONSTANT, PRIVATE, '=' or '==') continues the entry before it, as it does for
//    the tools. A word in other letters ("data") begins an entry, as it does for them.
//  - Anything else on an entry's line is an error, where the tools would take it for the
//    next entry: "foo data" is two exports to them, and a mistake to us.
//  - Statements are recognised in any letter case at the start of a line; the writer quotes
//    every name that a keyword could be mistaken for.
//  - A quote ends on its line.
// "foo == bar" names an export of the import library that imports bar: the DLL exports bar.
// Such an entry adds bar, unless another entry already gives that export.

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// The bytes that end a word, as llvm-dlltool reads one: a blank, '=', ',' or ';', and the
// NUL that no name can hold. One look-up a byte, where most of a file is words.
constexpr std::array<bool, 256> kEndsWord = [] {
    std::array<bool, 256> ends{};
    for (const char c : {' ', '\t', '\v', '\f', '\r', '=', ',', ';', '\0'})
        ends[uchar(c)] = true;
    return ends;
}();

// Where the bytes from i on stop being eight at a time without one that can end a word:
// a control byte below 0x0e, ' ', ',', ';' or '='. The rest is looked up a byte at a time.
qsizetype wordRunEnd(QByteArrayView line, qsizetype i)
{
    using namespace bytescan;
    for (; line.size() - i >= 8; i += 8) {
        const quint64 w = word(line.data() + i);
        if (below(w, 0x0e) | equal(w, ' ') | equal(w, ',') | equal(w, ';') | equal(w, '='))
            break;
    }
    return i;
}

enum class TokenKind { Word, Quoted, Equal, EqualEqual, Comma };

struct Token
{
    TokenKind kind;
    QByteArrayView text; // into the file's text
};

// The most tokens one line may have: an entry has a handful, and a line of a hostile file
// must not make a vector of millions.
constexpr size_t kMaxTokensPerLine = 1024;

// A keyword as messages name it, in capitals whichever way it was written.
QString keyword(const Token &token)
{
    return QString::fromLatin1(token.text).toUpper();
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

// Splits one line (without its line end) into tokens, up to a ';' comment. False, with
// what, on an unterminated quote, a NUL byte or too many tokens.
bool tokenize(QByteArrayView line, std::vector<Token> *tokens, QString *what)
{
    tokens->clear();
    qsizetype i = 0;
    const qsizetype size = line.size();
    while (i < size) {
        const char c = line[i];
        if (tokens->size() == kMaxTokensPerLine && !isSpace(c) && c != ';') {
            *what = QStringLiteral("more than %1 words on one line").arg(kMaxTokensPerLine);
            return false;
        }
        if (isSpace(c)) {
            ++i;
        } else if (c == ';') {
            break;
        } else if (c == '\0') {
            *what = QStringLiteral("a NUL byte, which no export name can hold");
            return false;
        } else if (c == '=') {
            if (i + 1 < size && line[i + 1] == '=') {
                tokens->push_back({TokenKind::EqualEqual, {}});
                i += 2;
            } else {
                tokens->push_back({TokenKind::Equal, {}});
                ++i;
            }
        } else if (c == ',') {
            tokens->push_back({TokenKind::Comma, {}});
            ++i;
        } else if (c == '"') {
            const qsizetype end = line.indexOf('"', i + 1);
            if (end < 0) {
                *what = QStringLiteral("unterminated quote");
                return false;
            }
            const QByteArrayView text = line.sliced(i + 1, end - i - 1);
            if (text.contains('\0')) {
                *what = QStringLiteral("a NUL byte, which no export name can hold");
                return false;
            }
            tokens->push_back({TokenKind::Quoted, text});
            i = end + 1;
        } else {
            // As llvm-dlltool reads a word: up to a blank, '=', ',' or ';'. A '"' inside a
            // word is part of it.
            qsizetype end = wordRunEnd(line, i);
            while (end < size && !kEndsWord[uchar(line[end])])
                ++end;
            if (end < size && line[end] == '\0') {
                *what = QStringLiteral("a NUL byte, which no export name can hold");
                return false;
            }
            tokens->push_back({TokenKind::Word, line.sliced(i, end - i)});
            i = end;
        }
    }
    return true;
}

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

// What a line's first token can be besides an entry.
enum class Statement { None, Library, Exports, Description, Version, Size, Sections, Attributes };

Statement statementOf(const Token &token)
{
    if (token.kind != TokenKind::Word)
        return Statement::None;
    // Most lines are entries: a word no keyword can be is told at once. Letter case folds
    // no other byte into an ASCII letter.
    const QByteArrayView text = token.text;
    if (text.size() < 4 || text.size() > 11 ||
        !QByteArrayView("lnedvhsc").contains(char(text.front() | 0x20)))
        return Statement::None;
    const std::pair<QByteArrayView, Statement> anyCase[] = {
        {"LIBRARY", Statement::Library},  {"NAME", Statement::Library},
        {"EXPORTS", Statement::Exports},  {"DESCRIPTION", Statement::Description},
        {"VERSION", Statement::Version},  {"HEAPSIZE", Statement::Size},
        {"STACKSIZE", Statement::Size},   {"SECTIONS", Statement::Sections},
        {"SEGMENTS", Statement::Sections}};
    for (const auto &[keyword, statement] : anyCase)
        if (isWordAnyCase(token, keyword))
            return statement;
    // GNU dlltool's CODE and DATA statements set section attributes. In capitals only:
    // "data" and "code" are export names to the tools.
    if (isWord(token, "CODE") || isWord(token, "DATA"))
        return Statement::Attributes;
    return Statement::None;
}

// Whether a line's first token can only continue the entry before it.
bool continuesEntry(const Token &first)
{
    if (first.kind == TokenKind::Equal || first.kind == TokenKind::EqualEqual)
        return true;
    if (first.kind != TokenKind::Word)
        return false;
    if (first.text == "@" || (first.text.startsWith('@') && allDigits(first.text.sliced(1))))
        return true;
    return isEntryKeyword(first);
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
        // A line holds at most one entry and takes two bytes or more: room for them all,
        // which stays untouched beyond what is used.
        m_entries.reserve(size_t(qMin(text.size() / 2 + 1, qsizetype(kMaxExportNames))));
        std::vector<Token> tokens;
        qsizetype start = 0;
        while (start < text.size() && m_module->read.stoppedAt == ReadLimit::None) {
            ++m_line;
            qsizetype end = text.indexOf('\n', start);
            if (end < 0)
                end = text.size();
            QByteArrayView line = text.sliced(start, end - start);
            start = end + 1;
            if (line.endsWith('\r'))
                line.chop(1);
            QString what;
            if (!tokenize(line, &tokens, &what))
                return fail(what);
            if (!readLine(tokens))
                return false;
        }
        return resolve();
    }

private:
    bool fail(const QString &what, int line = 0)
    {
        *m_error = QStringLiteral("line %1: %2").arg(line ? line : m_line).arg(what);
        return false;
    }

    bool readLine(const std::vector<Token> &tokens)
    {
        if (tokens.empty())
            return true;
        if (m_section == Section::Exports && m_entryOpen && continuesEntry(tokens.front()))
            return readModifiers(tokens, 0, &m_entries.back());
        const Statement statement = statementOf(tokens.front());
        if (statement != Statement::None) {
            m_section = Section::None;
            m_entryOpen = false;
        }
        switch (statement) {
        case Statement::Library:
            return readLibrary(tokens);
        case Statement::Exports:
            m_section = Section::Exports;
            return tokens.size() == 1 || readEntry(tokens, 1);
        case Statement::Description:
            return tokens.size() > 1 ||
                   fail(QStringLiteral("%1 needs a text").arg(keyword(tokens.front())));
        case Statement::Version:
            return readVersion(tokens);
        case Statement::Size:
            return readSize(tokens);
        case Statement::Sections:
            m_section = Section::Sections;
            return tokens.size() == 1 || readSectionLine(tokens, 1);
        case Statement::Attributes:
            return true;
        case Statement::None:
            break;
        }
        if (m_section == Section::Sections)
            return readSectionLine(tokens, 0);
        if (m_section == Section::Exports)
            return readEntry(tokens, 0);
        if (continuesEntry(tokens.front()) && tokens.front().kind == TokenKind::Word)
            return fail(
                QStringLiteral("%1 without an entry before it").arg(shown(tokens.front().text)));
        return fail(QStringLiteral("an entry before EXPORTS"));
    }

    // LIBRARY or NAME, the name, and attributes (BASE=...) that are accepted and ignored.
    bool readLibrary(const std::vector<Token> &tokens)
    {
        if (m_libraryLine)
            return fail(QStringLiteral("a second LIBRARY or NAME statement (the first is on "
                                       "line %1)")
                            .arg(m_libraryLine));
        m_libraryLine = m_line;
        if (tokens.size() < 2)
            return true;
        const Token &name = tokens[1];
        const bool base =
            isWordAnyCase(name, "BASE") && tokens.size() > 2 && tokens[2].kind == TokenKind::Equal;
        if ((name.kind == TokenKind::Word && !base) || name.kind == TokenKind::Quoted) {
            if (!name.text.isEmpty())
                m_module->dllName = name.text.toByteArray();
        } else if (!base) {
            return fail(QStringLiteral("%1 needs a name").arg(keyword(tokens.front())));
        }
        return true;
    }

    bool readVersion(const std::vector<Token> &tokens)
    {
        bool ok = tokens.size() == 2 && tokens[1].kind == TokenKind::Word;
        if (ok) {
            const QByteArrayView text = tokens[1].text;
            const qsizetype dot = text.indexOf('.');
            ok = dot < 0 ? allDigits(text)
                         : allDigits(text.first(dot)) && allDigits(text.sliced(dot + 1));
        }
        return ok ||
               fail(QStringLiteral("%1 needs a version such as 1.2").arg(keyword(tokens.front())));
    }

    // HEAPSIZE or STACKSIZE: reserve[,commit].
    bool readSize(const std::vector<Token> &tokens)
    {
        const auto number = [&](size_t i) {
            return tokens[i].kind == TokenKind::Word && isNumber(tokens[i].text);
        };
        const bool ok =
            (tokens.size() == 2 && number(1)) ||
            (tokens.size() == 4 && number(1) && tokens[2].kind == TokenKind::Comma && number(3));
        return ok || fail(QStringLiteral("%1 needs a size, and a commit size after a comma")
                              .arg(keyword(tokens.front())));
    }

    // A section and its attributes (READ WRITE SHARED ...), which are accepted and ignored.
    bool readSectionLine(const std::vector<Token> &tokens, size_t from)
    {
        bool ok = tokens.size() >= from + 2 &&
                  (tokens[from].kind == TokenKind::Word || tokens[from].kind == TokenKind::Quoted);
        for (size_t i = from + 1; ok && i < tokens.size(); ++i)
            ok = tokens[i].kind == TokenKind::Word && !tokens[i].text.startsWith('@');
        return ok ||
               fail(QStringLiteral("a section needs attributes such as READ or SHARED, and an "
                                   "entry must follow EXPORTS"));
    }

    bool readEntry(const std::vector<Token> &tokens, size_t from)
    {
        const Token &name = tokens[from];
        if (name.kind == TokenKind::Equal || name.kind == TokenKind::EqualEqual ||
            name.kind == TokenKind::Comma)
            return fail(QStringLiteral("an entry needs a name first"));
        if (name.kind == TokenKind::Word && continuesEntry(name))
            return fail(QStringLiteral("%1 without an entry before it").arg(shown(name.text)));
        if (name.text.isEmpty())
            return fail(QStringLiteral("an empty name"));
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
        entry.line = m_line;
        entry.name = name.text;
        m_entries.push_back(entry);
        m_entryOpen = true;
        return readModifiers(tokens, from + 1, &m_entries.back());
    }

    // What follows an entry's name: =internal, ==alias, @ordinal, NONAME, DATA, CONSTANT,
    // PRIVATE.
    bool readModifiers(const std::vector<Token> &tokens, size_t from, Entry *entry)
    {
        for (size_t i = from; i < tokens.size(); ++i) {
            const Token &token = tokens[i];
            if (token.kind == TokenKind::Equal || token.kind == TokenKind::EqualEqual) {
                const bool alias = token.kind == TokenKind::EqualEqual;
                const char *sign = alias ? "==" : "=";
                const Targets given = targetsOf(*entry);
                if (!(alias ? given.alias : given.internal).isEmpty())
                    return fail(QStringLiteral("a second '%1' in an entry").arg(sign));
                const bool named =
                    i + 1 < tokens.size() &&
                    (tokens[i + 1].kind == TokenKind::Quoted ||
                     (tokens[i + 1].kind == TokenKind::Word && !continuesEntry(tokens[i + 1])));
                if (!named || tokens[i + 1].text.isEmpty())
                    return fail(QStringLiteral("'%1' needs a name after it").arg(sign));
                ++i;
                if (!entry->targets) {
                    m_targets.emplace_back();
                    entry->targets = quint32(m_targets.size());
                }
                Targets &targets = m_targets[entry->targets - 1];
                (alias ? targets.alias : targets.internal) = tokens[i].text;
            } else if (token.kind == TokenKind::Word && token.text.startsWith('@')) {
                QByteArrayView number = token.text.sliced(1);
                if (number.isEmpty()) {
                    if (i + 1 == tokens.size() || tokens[i + 1].kind != TokenKind::Word)
                        return fail(QStringLiteral("'@' needs an ordinal after it"));
                    number = tokens[++i].text;
                }
                if (entry->ordinal)
                    return fail(QStringLiteral("a second ordinal in an entry"));
                if (!allDigits(number))
                    return fail(QStringLiteral("'%1' is not an ordinal").arg(shown(number)));
                bool ok = false;
                const uint value = number.toUInt(&ok);
                if (!ok || value == 0 || value > 65535) {
                    // As a number reads, without the zeros before it.
                    qsizetype zeros = 0;
                    while (zeros + 1 < number.size() && number[zeros] == '0')
                        ++zeros;
                    return fail(QStringLiteral("ordinal %1 is outside 1-65535")
                                    .arg(shown(number.sliced(zeros))));
                }
                entry->ordinal = value;
                m_maxOrdinal = qMax(m_maxOrdinal, value);
            } else if (isWord(token, "NONAME")) {
                entry->noname = true;
            } else if (isWord(token, "DATA") || isWord(token, "CONSTANT")) {
                entry->data = true;
            } else if (isWord(token, "PRIVATE")) {
                // Left out of import libraries; the DLL still exports it.
            } else if (token.kind == TokenKind::Comma) {
                return fail(QStringLiteral("unexpected ',' in an entry"));
            } else {
                bool keywordInOtherCase = false;
                for (const QByteArrayView keyword : kEntryKeywords)
                    keywordInOtherCase = keywordInOtherCase || isWordAnyCase(token, keyword);
                return fail(QStringLiteral("unknown keyword '%1' in an entry%2")
                                .arg(shown(token.text),
                                     keywordInOtherCase
                                         ? QStringLiteral(" (keywords are written in capitals)")
                                         : QString()));
            }
        }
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
        // Each name is hashed some entries ahead, and its slot asked for meanwhile.
        constexpr quint32 kAhead = 16;
        const quint32 count = quint32(m_entries.size());
        size_t ahead[kAhead];
        const auto hashAhead = [&](quint32 i) {
            ahead[i % kAhead] = names.hash(m_entries[i].name);
            names.prefetchSlot(ahead[i % kAhead]);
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
            quint8 &flags = names.flags(e.name, hash, i, false);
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
                ordinals[e.ordinal].flags |= kExported;
            else
                flags |= kExported;
        }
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
                    e.noname ? ordinals[e.ordinal].flags
                             : names.flags(targets.alias, names.hash(targets.alias), i, true);
                if (flags & (kExported | kAliased))
                    continue; // an import library's second name for an export given already
                flags |= kAliased;
            }
            if (e.ordinal) {
                quint32 &owner = ordinals[e.ordinal].entry;
                if (owner)
                    return fail(QStringLiteral("ordinal %1 is given twice (first on line %2, "
                                               "to %3)")
                                    .arg(e.ordinal)
                                    .arg(m_entries[owner - 1].line)
                                    .arg(shown(m_entries[owner - 1].name)),
                                e.line);
                owner = i + 1;
            }
            bool taken;
            if (e.noname) {
                char unnamed[24] = "ordinal_";
                const auto end = std::to_chars(unnamed + 8, unnamed + sizeof unnamed, e.ordinal);
                taken = blocks.take(unnamed, end.ptr - unnamed);
            } else {
                const QByteArrayView name = targets.alias.isEmpty() ? e.name : targets.alias;
                taken = blocks.take(name.data(), name.size());
            }
            if (!taken)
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

    enum class Section { None, Exports, Sections };

    ModuleExports *m_module;
    QString *m_error;
    ImageDetails m_details;
    int m_line = 0;
    int m_libraryLine = 0;
    Section m_section = Section::None;
    bool m_entryOpen = false; // whether a line may continue the last entry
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

bool readDefFile(QByteArrayView text, ModuleExports *module, QString *error, ImageDetails details)
{
    *module = ModuleExports();
    Reader reader(module, error, details);
    if (reader.read(text))
        return true;
    *module = ModuleExports();
    return false;
}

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
    QSet<QByteArray> named; // every name the unnamed exports' written names must differ from
    for (size_t i = 0; i < module.names.size(); ++i) {
        const ExportDetail d = detailOf(i);
        byOrdinalForwarder = byOrdinalForwarder || (d.forwarder && d.forwarder->contains(".#"));
        if (!d.unnamed)
            named.insert(module.names[i]);
    }
    if (byOrdinalForwarder)
        out += "; GNU dlltool cannot take a forwarder by ordinal (DLL.#12) bare: it prints\n"
               "; \"Syntax error in def file\", exits 0 and drops the entries after it.\n"
               "; Those targets are quoted here, as GNU dlltool and ld take them.\n";
    out += "EXPORTS\n";

    QSet<QByteArray> written;
    QHash<quint32, QByteArray> ordinals; // ordinal -> the name first written with it
    for (size_t i = 0; i < module.names.size(); ++i) {
        const QByteArray &name = module.names[i];
        const ExportDetail d = detailOf(i);
        const bool ordinalFits = d.ordinal && *d.ordinal >= 1 && *d.ordinal <= 65535;
        QByteArray note;
        QByteArray line;
        if (d.unnamed) {
            if (!ordinalFits) {
                out += "; An unnamed export" +
                       (d.ordinal ? " at ordinal " + QByteArray::number(*d.ordinal) : "") +
                       " cannot be written here.\n";
                continue;
            }
            if (ordinals.contains(*d.ordinal)) {
                out += "; Ordinal " + QByteArray::number(*d.ordinal) + ", which " +
                       commented(ordinals.value(*d.ordinal)) +
                       " has here, is exported unnamed too: a .def file gives an ordinal once.\n";
                continue;
            }
            // Its written name is only the import library's: the reader names it anew.
            QByteArray alias = "ordinal_" + QByteArray::number(*d.ordinal);
            while (named.contains(alias))
                alias += '_';
            named.insert(alias);
            line = alias;
        } else {
            const std::optional<QByteArray> spelling = spelled(name);
            if (!spelling) {
                out += "; The name " + commented(name) + " cannot be written here.\n";
                continue;
            }
            if (written.contains(name)) {
                out += "; " + commented(name) + " is exported twice; written once.\n";
                continue;
            }
            written.insert(name);
            // llvm-dlltool takes "@12" after an entry as that entry's ordinal, even quoted:
            // such a name begins an EXPORTS statement of its own.
            if (name.startsWith('@') && (name.size() == 1 || allDigits(name.sliced(1))))
                out += "EXPORTS\n";
            line = *spelling;
        }
        if (d.forwarder) {
            const std::optional<QByteArray> target =
                d.forwarder->contains('.') ? spelled(*d.forwarder, true) : std::nullopt;
            if (target)
                line += " = " + *target;
            else
                note +=
                    "; forwarded to " + commented(*d.forwarder) + ", which cannot be written here";
        }
        if (ordinalFits && !ordinals.contains(*d.ordinal)) {
            ordinals.insert(*d.ordinal, name);
            line += " @" + QByteArray::number(*d.ordinal);
            if (d.unnamed)
                line += " NONAME";
        } else if (d.ordinal) {
            note += (note.isEmpty() ? "; " : "; and ") + QByteArray("ordinal ") +
                    QByteArray::number(*d.ordinal) +
                    (ordinalFits ? ", which " + commented(ordinals.value(*d.ordinal)) +
                                       " has here: a .def file gives an ordinal once"
                                 : QByteArray(", outside 1-65535"));
        }
        if (d.data)
            line += " DATA";
        out += "    " + line + (note.isEmpty() ? QByteArray() : ' ' + note) + '\n';
    }
    return out;
}
