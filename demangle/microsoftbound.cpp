#include "demangle/microsoftbound.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// LLVM's Microsoft parser renders every template instantiation it may refer back to, and
// every local scope, to text as soon as it has read it; a back-reference then prints that
// text again, and a back-referenced function parameter prints its whole type again. So the
// printed length can grow exponentially, during the parse as well as after it. This reading
// follows the parser production by production, with the same back-reference tables (ten
// names and ten parameter types per template argument list, the name table's duplicate
// check, local scopes that share the enclosing table), but keeps only lengths: each
// construct counts the longest literal text it can print plus its parts. Whatever it does
// not follow, or cannot decide, fails, so the name stays raw. It recurses no deeper than
// the parser, on the same thread (see the stack rules in demangle.cpp).
namespace {

constexpr int kTableSize = 10; // entries per back-reference table, as in the parser
constexpr quint64 kMaxLimit = quint64(1) << 62; // sums of two lengths cannot overflow

// The most literal text a construct prints around its parts.
constexpr quint64 kSignatureText = 144;       // access, storage, calling convention, "(void, ...)",
                                              // qualifiers, noexcept, reference qualifier, spaces
constexpr quint64 kThunkText = 112;           // "[thunk]: " and "`vtordispex{a, b, c, d}'"
constexpr quint64 kPointerText = 88;          // "__unaligned ", "(__cdecl ", "::", "&&", qualifiers
constexpr quint64 kTagText = 34;              // "struct " and " const volatile __restrict"
constexpr quint64 kPrimitiveText = 42;        // "unsigned __int64" and its qualifiers
constexpr quint64 kArrayText = 28;            // qualifiers and "[]"
constexpr quint64 kDimensionText = 22;        // "][" and a 64-bit number
constexpr quint64 kNumberText = 21;           // a sign and a 64-bit number
constexpr quint64 kReferenceText = 72;        // "{", "}" and three 64-bit offsets with separators
constexpr quint64 kVariableText = 20;         // "protected: static " and a space
constexpr quint64 kTableText = 34;            // qualifiers, "{for `" and "'}"
constexpr quint64 kOperatorText = 48;         // "`managed vector vbase copy constructor iterator'"
constexpr quint64 kLocalScopeText = 26;       // "`", "'::`", a 64-bit number and "'"
constexpr quint64 kAnonymousText = 21;        // "`anonymous namespace'"
constexpr quint64 kStringText = 6;            // "L\"", "\"" and "..." around a string literal
constexpr quint64 kEscapedCharacterText = 10; // "\\x" and eight hex digits
constexpr quint64 kStringBytes = 128;         // the most bytes the parser reads of a string literal

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

class MicrosoftBound
{
public:
    MicrosoftBound(std::string_view name, quint64 limit)
        : m_rest(name), m_limit(std::min(limit, kMaxLimit)), m_tooLong(m_limit + 1)
    {
    }

    std::optional<quint64> measure()
    {
        m_contexts.emplace_back();
        const quint64 printed = symbol();
        // The caller refuses a name read only in part.
        if (m_failed || !m_rest.empty())
            return std::nullopt;
        const quint64 total = add(m_rendered, printed);
        if (total > m_limit)
            return std::nullopt;
        return total;
    }

private:
    enum class Kind { Plain, Structor, Conversion, Other };
    struct Name
    {
        Name(quint64 length = 0, Kind kind = Kind::Other, std::string_view text = {})
            : length(length), kind(kind), text(text)
        {
        }
        quint64 length;
        Kind kind;
        std::string_view text; // a plain name's characters
    };
    struct Chain
    {
        explicit Chain(quint64 leaf) : length(leaf) {}
        quint64 length;
        quint64 second = 0; // the component that a constructor prints as its class
        int count = 1;
    };
    enum class TypeKind { Pointer, MemberPointer, Other };
    struct Type
    {
        Type(quint64 length = 0, TypeKind kind = TypeKind::Other) : length(length), kind(kind) {}
        quint64 length;
        TypeKind kind;
    };
    struct Signature
    {
        Signature(quint64 length = 0) : length(length) {}
        quint64 length;
        bool hasReturn = false;
        quint64 returnLength = 0;
    };
    // One attempt to add a name to the table.
    struct Memorized
    {
        enum Source { Text, Template, Rendered } source;
        quint64 length;
        std::string_view text;    // Text: the string itself
        std::string_view mangled; // Template: its mangled form, which decides its text
        std::string_view base;    // Template: its plain name, when that holds no '<'
        bool hasAngle;            // Text: holds '<', as every template's text does
    };
    // The tables of one template argument list. Its entries lie in m_names and m_params from
    // the given index on: those of the lists inside it come after them, and are dropped
    // when those lists end.
    struct Context
    {
        size_t firstName = 0;
        int nameCount = 0;
        // The parser skips a name equal to one in the table. Where this reading cannot
        // tell, entries from here on may sit at lower indices in the parser's table, so an
        // index here stands for any entry at or after it.
        int exactBelow = kTableSize;
        quint64 longestBeyond = 0; // longest attempt past the tenth, once inexact
        size_t firstParam = 0;
        int paramCount = 0;
    };
    enum class Qualifiers { Drop, Mangle, Result };
    enum NameMemo { kTemplate = 1, kSimple = 2 };
    enum class Verdict { Same, Different, Unknown };

    quint64 add(quint64 a, quint64 b) const { return std::min(a + b, m_tooLong); }
    template <class... T> quint64 add(quint64 a, quint64 b, T... rest) const
    {
        return add(add(a, b), rest...);
    }
    quint64 fail()
    {
        m_failed = true;
        return 0;
    }
    Context &context() { return m_contexts.back(); }
    void enterContext()
    {
        Context c;
        c.firstName = m_names.size();
        c.firstParam = m_params.size();
        m_contexts.push_back(c);
    }
    void leaveContext()
    {
        m_names.resize(context().firstName);
        m_params.resize(context().firstParam);
        m_contexts.pop_back();
    }
    const Memorized &name(const Context &c, int i) const { return m_names[c.firstName + i]; }

    bool empty() const { return m_rest.empty(); }
    bool startsWith(char c) const { return !m_rest.empty() && m_rest.front() == c; }
    bool startsWith(std::string_view s) const { return m_rest.substr(0, s.size()) == s; }
    bool startsWithDigit() const { return !m_rest.empty() && isDigit(m_rest.front()); }
    bool consume(char c)
    {
        if (!startsWith(c))
            return false;
        m_rest.remove_prefix(1);
        return true;
    }
    bool consume(std::string_view s)
    {
        if (!startsWith(s))
            return false;
        m_rest.remove_prefix(s.size());
        return true;
    }
    char pop() // callers make sure that a character is left
    {
        const char c = m_rest.front();
        m_rest.remove_prefix(1);
        return c;
    }

    void render(quint64 length)
    {
        m_rendered = add(m_rendered, length);
        if (m_rendered > m_limit)
            fail();
    }

    static Verdict compare(const Memorized &a, const Memorized &b)
    {
        using M = Memorized;
        if (a.source == M::Rendered || b.source == M::Rendered)
            return Verdict::Unknown;
        if (a.source == M::Text && b.source == M::Text)
            return a.text == b.text ? Verdict::Same : Verdict::Different;
        if (a.source == M::Template && b.source == M::Template) {
            if (a.mangled == b.mangled)
                return Verdict::Same;
            return !a.base.empty() && !b.base.empty() && a.base != b.base ? Verdict::Different
                                                                          : Verdict::Unknown;
        }
        const M &text = a.source == M::Text ? a : b;
        return text.hasAngle ? Verdict::Unknown : Verdict::Different;
    }

    void memorize(const Memorized &m)
    {
        Context &c = context();
        if (c.exactBelow == kTableSize) {
            if (c.nameCount == kTableSize)
                return;
            bool unknown = false;
            for (int i = 0; i < c.nameCount; ++i) {
                const Verdict v = compare(name(c, i), m);
                if (v == Verdict::Same)
                    return;
                unknown = unknown || v == Verdict::Unknown;
            }
            if (unknown)
                c.exactBelow = c.nameCount;
        }
        if (c.nameCount < kTableSize) {
            m_names.push_back(m);
            ++c.nameCount;
        } else
            c.longestBeyond = std::max(c.longestBeyond, m.length);
    }

    void memorizeText(std::string_view text)
    {
        Memorized m{};
        m.source = Memorized::Text;
        m.length = text.size();
        m.text = text;
        m.hasAngle = text.find('<') != std::string_view::npos;
        memorize(m);
    }

    Name backReference()
    {
        const int i = pop() - '0';
        const Context &c = context();
        if (i >= c.nameCount)
            return {fail()};
        if (i < c.exactBelow)
            return {name(c, i).length};
        quint64 longest = c.longestBeyond;
        for (int j = i; j < c.nameCount; ++j)
            longest = std::max(longest, name(c, j).length);
        return {longest};
    }

    // <number> ::= [?] (<digit> | <hex digit A-P>* @)
    std::pair<quint64, bool> number()
    {
        const bool negative = consume('?');
        if (startsWithDigit())
            return {quint64(pop() - '0') + 1, negative};
        std::uint64_t value = 0;
        for (size_t i = 0; i < m_rest.size(); ++i) {
            const char c = m_rest[i];
            if (c == '@') {
                m_rest.remove_prefix(i + 1);
                return {value, negative};
            }
            if (c < 'A' || c > 'P')
                break;
            value = (value << 4) + std::uint64_t(c - 'A');
        }
        fail();
        return {0, false};
    }
    void signedNumber()
    {
        if (number().first > quint64(INT64_MAX))
            fail();
    }

    // parse(): a whole symbol, also nested in local scopes and template arguments.
    quint64 symbol()
    {
        if (startsWith("??@")) {
            const size_t end = m_rest.find('@', 3);
            if (end == std::string_view::npos)
                return fail();
            const size_t before = m_rest.size();
            m_rest.remove_prefix(end + 1);
            consume("??_R4@");
            return before - m_rest.size();
        }
        if (!consume('?'))
            return fail(); // typeinfo names (".") too: not followed
        enum class Special { None, Table, StringLiteral, TypeDescriptor, BaseClass, Untyped };
        static constexpr struct
        {
            std::string_view prefix;
            Special kind;
            std::string_view text; // the name the parser gives it
        } kSpecial[] = {
            {"?_7", Special::Table, "`vftable'"},
            {"?_8", Special::Table, "`vbtable'"},
            {"?_9", Special::None, {}},
            {"?_A", Special::None, {}},
            {"?_B", Special::None, {}},
            {"?_C", Special::StringLiteral, {}},
            {"?_P", Special::None, {}},
            {"?_R0", Special::TypeDescriptor, "`RTTI Type Descriptor'"},
            // Four offsets and ")'" follow.
            {"?_R1", Special::BaseClass, "`RTTI Base Class Descriptor at ("},
            {"?_R2", Special::Untyped, "`RTTI Base Class Array'"},
            {"?_R3", Special::Untyped, "`RTTI Class Hierarchy Descriptor'"},
            {"?_R4", Special::Table, "`RTTI Complete Object Locator'"},
            {"?_S", Special::Table, "`local vftable'"},
            {"?__E", Special::None, {}},
            {"?__F", Special::None, {}},
            {"?__J", Special::None, {}},
        };
        for (const auto &special : kSpecial) {
            if (!startsWith("?_"))
                break;
            if (!consume(special.prefix))
                continue;
            switch (special.kind) {
            case Special::Table:
                return specialTable(special.text.size());
            case Special::StringLiteral:
                return stringLiteral();
            case Special::TypeDescriptor:
                return typeDescriptor(special.text.size());
            case Special::BaseClass:
                return baseClassDescriptor(special.text.size());
            case Special::Untyped:
                return untypedVariable(special.text.size());
            case Special::None:
                break;
            }
            return fail();
        }
        return declarator();
    }

    // The type described, then "@8", which ends the name: the parser takes it only whole.
    quint64 typeDescriptor(quint64 nameText)
    {
        const quint64 described = type(Qualifiers::Result).length;
        if (m_failed || !consume("@8") || !empty())
            return fail();
        return add(kVariableText, described, nameText);
    }

    // Four offsets, the second signed, then the class; a last '8' is optional.
    quint64 baseClassDescriptor(quint64 nameText)
    {
        for (int i = 0; i < 4; ++i) {
            const auto [value, negative] = number();
            if ((i == 1 ? value > quint64(INT64_MAX) : negative))
                fail();
        }
        if (m_failed)
            return 0;
        const Chain name = nameScopeChain(add(nameText, 4 * kNumberText, 8));
        if (m_failed)
            return 0;
        consume('8');
        return name.length;
    }

    // A name in the class's scope, with no type, and an '8' after it.
    quint64 untypedVariable(quint64 nameText)
    {
        const Chain name = nameScopeChain(nameText);
        if (m_failed || !consume('8'))
            return fail();
        return name.length;
    }

    // "@_", '0' for bytes or '1' for two-byte characters, the size in bytes, a checksum,
    // then the characters up to '@' (bytes: kStringBytes at most), each printed escaped at
    // worst.
    quint64 stringLiteral()
    {
        if (!consume("@_") || empty())
            return fail();
        const char width = pop();
        if (width != '0' && width != '1')
            return fail();
        const bool wide = width == '1';
        const auto [size, negative] = number();
        if (m_failed || negative || size < (wide ? 2u : 1u))
            return fail();
        const size_t checksumEnd = m_rest.find('@');
        if (checksumEnd == std::string_view::npos)
            return fail();
        m_rest.remove_prefix(checksumEnd + 1);
        if (empty())
            return fail();
        quint64 characters = 0;
        while (!consume('@')) {
            if (wide ? m_rest.size() < 2 : empty() || characters >= kStringBytes)
                return fail();
            characterLiteral();
            if (wide && !m_failed && !empty())
                characterLiteral();
            else if (wide)
                fail();
            if (m_failed)
                return 0;
            ++characters;
        }
        return add(kStringText, characters * kEscapedCharacterText);
    }

    // One byte: itself, or '?' and a digit or letter, or "?$" and two of A to P.
    void characterLiteral()
    {
        const auto rebasedHex = [](char c) { return c >= 'A' && c <= 'P'; };
        if (!consume('?')) {
            pop();
            return;
        }
        if (consume('$')) {
            if (m_rest.size() < 2 || !rebasedHex(m_rest[0]) || !rebasedHex(m_rest[1]))
                fail();
            else
                m_rest.remove_prefix(2);
            return;
        }
        if (empty())
            fail();
        else if (const char c = pop();
                 !isDigit(c) && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z'))
            fail();
    }

    quint64 specialTable(quint64 nameText)
    {
        const Chain name = nameScopeChain(nameText);
        if (m_failed || empty())
            return fail();
        const char c = pop();
        if (c != '6' && c != '7')
            return fail();
        qualifiers();
        quint64 target = 0;
        if (!m_failed && !consume('@'))
            target = fullyQualifiedTypeName();
        return add(kTableText, name.length, target);
    }

    quint64 declarator()
    {
        const auto [name, kind] = fullyQualifiedSymbolName();
        if (m_failed)
            return 0;
        if (empty())
            return fail();
        quint64 printed = 0;
        if (m_rest.front() >= '0' && m_rest.front() <= '4') {
            // A conversion operator prints the function's return type, which a variable
            // does not have.
            if (kind == Kind::Conversion)
                return fail();
            printed = variable();
        } else {
            const Signature s = functionEncoding();
            if (kind == Kind::Conversion) {
                if (!s.hasReturn)
                    return fail();
                printed = s.returnLength;
            }
            printed = add(printed, s.length);
        }
        return m_failed ? 0 : add(printed, name);
    }

    std::pair<quint64, Kind> fullyQualifiedSymbolName()
    {
        const Name leaf = unqualifiedSymbolName(kSimple);
        if (m_failed)
            return {0, leaf.kind};
        Chain chain = nameScopeChain(leaf.length);
        if (leaf.kind == Kind::Structor) {
            if (chain.count < 2)
                return {fail(), leaf.kind};
            chain.length = add(chain.length, chain.second);
        }
        return {chain.length, leaf.kind};
    }

    quint64 fullyQualifiedTypeName()
    {
        const Name leaf = unqualifiedTypeName();
        if (m_failed)
            return 0;
        return nameScopeChain(leaf.length).length;
    }

    Chain nameScopeChain(quint64 leaf)
    {
        Chain chain{leaf};
        while (!consume('@')) {
            if (empty()) {
                fail();
                return chain;
            }
            const Name piece = nameScopePiece();
            if (m_failed)
                return chain;
            if (chain.count == 1)
                chain.second = piece.length;
            chain.count = std::min(chain.count + 1, 2);
            chain.length = add(chain.length, piece.length, 2);
        }
        return chain;
    }

    Name unqualifiedTypeName()
    {
        if (startsWithDigit())
            return backReference();
        if (startsWith("?$"))
            return templateInstantiation(kTemplate);
        return simpleName(true);
    }

    Name unqualifiedSymbolName(int memo)
    {
        if (startsWithDigit())
            return backReference();
        if (startsWith("?$"))
            return templateInstantiation(memo);
        if (startsWith('?'))
            return functionIdentifierCode();
        return simpleName(memo & kSimple);
    }

    Name nameScopePiece()
    {
        if (startsWithDigit())
            return backReference();
        if (startsWith("?$"))
            return templateInstantiation(kTemplate);
        if (consume("?A")) {
            const size_t end = m_rest.find('@');
            if (end == std::string_view::npos)
                return {fail()};
            memorizeText(m_rest.substr(0, end));
            m_rest.remove_prefix(end + 1);
            return {kAnonymousText};
        }
        if (startsWithLocalScope())
            return localScope();
        return simpleName(true);
    }

    // "?" followed by "@" or a digit, or by [B-P][A-P]*"@", and then "?".
    bool startsWithLocalScope() const
    {
        if (m_rest.size() < 3 || m_rest[0] != '?')
            return false;
        const char c = m_rest[1];
        if (c == '@' || isDigit(c))
            return m_rest[2] == '?';
        if (c < 'B' || c > 'P')
            return false;
        size_t i = 2;
        while (i < m_rest.size() && m_rest[i] >= 'A' && m_rest[i] <= 'P')
            ++i;
        return i + 1 < m_rest.size() && m_rest[i] == '@' && m_rest[i + 1] == '?';
    }

    // The parser reads the enclosing symbol with the current tables and renders it.
    Name localScope()
    {
        pop();
        number();
        consume('?');
        if (m_failed)
            return {0};
        const quint64 scope = symbol();
        if (m_failed)
            return {0};
        const quint64 length = add(scope, kLocalScopeText);
        render(length);
        return {length};
    }

    Name simpleName(bool memorizeIt)
    {
        const size_t end = m_rest.find('@');
        if (end == 0 || end == std::string_view::npos)
            return {fail()};
        const std::string_view text = m_rest.substr(0, end);
        m_rest.remove_prefix(end + 1);
        if (memorizeIt)
            memorizeText(text);
        return {text.size(), Kind::Plain, text};
    }

    Name functionIdentifierCode()
    {
        pop();
        enum { Basic, Under, DoubleUnder } group = Basic;
        if (consume("__"))
            group = DoubleUnder;
        else if (consume('_'))
            group = Under;
        if (empty())
            return {fail()};
        const char c = pop();
        if (group == Basic && (c == '0' || c == '1'))
            return {1, Kind::Structor}; // "~", and the class, added by the caller
        if (group == Basic && c == 'B')
            return {9, Kind::Conversion}; // "operator ", and the type, added by the caller
        if (group == DoubleUnder && c == 'K') {
            const size_t end = m_rest.find('@');
            if (end == 0 || end == std::string_view::npos)
                return {fail()};
            m_rest.remove_prefix(end + 1);
            return {add(11, end)}; // operator ""name
        }
        if (!isDigit(c) && !(c >= 'A' && c <= 'Z'))
            return {fail()};
        return {kOperatorText};
    }

    Name templateInstantiation(int memo)
    {
        const char *start = m_rest.data();
        m_rest.remove_prefix(2);
        enterContext();
        const Name base = unqualifiedSymbolName(kSimple);
        quint64 arguments = 0;
        if (!m_failed)
            arguments = templateArguments();
        leaveContext();
        if (m_failed)
            return {0};
        Name name{add(base.length, arguments), base.kind};
        if (base.kind == Kind::Plain)
            name.kind = Kind::Other;
        if (memo & kTemplate) {
            if (base.kind == Kind::Structor || base.kind == Kind::Conversion)
                return {fail()};
            render(name.length);
            Memorized m{};
            m.source = Memorized::Template;
            m.length = name.length;
            m.mangled = std::string_view(start, size_t(m_rest.data() - start));
            if (base.kind == Kind::Plain && base.text.find('<') == std::string_view::npos)
                m.base = base.text;
            memorize(m);
        }
        return name;
    }

    // "<", the arguments separated by ", ", ">".
    quint64 templateArguments()
    {
        quint64 length = 2;
        bool first = true;
        while (!startsWith('@')) {
            if (empty())
                return fail();
            // Every other form starts with '$'; most arguments are types, which need none.
            const bool dollar = startsWith('$');
            if (dollar && (consume("$S") || consume("$$V") || consume("$$$V") || consume("$$Z")))
                continue;
            quint64 argument = 0;
            if (!dollar) {
                argument = type(Qualifiers::Drop).length;
            } else if (consume("$$Y")) {
                argument = fullyQualifiedTypeName();
            } else if (consume("$$B")) {
                argument = type(Qualifiers::Drop).length;
            } else if (consume("$$C")) {
                argument = type(Qualifiers::Mangle).length;
            } else if (startsWith("$1") || startsWith("$H") || startsWith("$I") ||
                       startsWith("$J")) {
                argument = memberPointerArgument();
            } else if (startsWith("$E?")) {
                m_rest.remove_prefix(2);
                argument = add(kReferenceText, symbol());
            } else if (startsWith("$F") || startsWith("$G")) {
                pop();
                const int offsets = pop() == 'G' ? 3 : 2;
                for (int i = 0; i < offsets; ++i)
                    signedNumber();
                argument = kReferenceText;
            } else if (consume("$0")) {
                number();
                argument = kNumberText;
            } else {
                argument = type(Qualifiers::Drop).length;
            }
            if (m_failed)
                return 0;
            length = add(length, argument, first ? 0 : 2);
            first = false;
        }
        pop();
        return length;
    }

    // "$1", "$H", "$I" or "$J": a pointer to a member, and none to three offsets.
    quint64 memberPointerArgument()
    {
        pop();
        const char inheritance = pop();
        quint64 symbolLength = 0;
        // The parser keeps the symbol's name, which a string literal has none of.
        if (startsWith("??_C"))
            return fail();
        if (startsWith('?')) {
            symbolLength = symbol();
            if (m_failed)
                return 0;
            // The parser renders the symbol's own name, which is part of it.
            render(symbolLength);
            Memorized m{};
            m.source = Memorized::Rendered;
            m.length = symbolLength;
            memorize(m);
        }
        const int offsets = inheritance == 'J'   ? 3
                            : inheritance == 'I' ? 2
                            : inheritance == 'H' ? 1
                                                 : 0;
        for (int i = 0; i < offsets; ++i)
            signedNumber();
        return add(kReferenceText, symbolLength);
    }

    bool qualifiers() // true for a member's qualifiers
    {
        if (empty())
            return fail();
        const char c = pop();
        if (c >= 'Q' && c <= 'T')
            return true;
        if (c < 'A' || c > 'D')
            fail();
        return false;
    }

    void extendedQualifiers()
    {
        consume('E');
        consume('I');
        consume('F');
    }

    quint64 variable()
    {
        pop(); // storage class
        const Type t = type(Qualifiers::Drop);
        if (m_failed)
            return 0;
        if (t.kind == TypeKind::Other) {
            qualifiers();
            return add(kVariableText, t.length);
        }
        extendedQualifiers();
        qualifiers();
        // Read, not printed, but it fills the name table.
        if (!m_failed && t.kind == TypeKind::MemberPointer)
            fullyQualifiedTypeName();
        return add(kVariableText, t.length);
    }

    Signature functionEncoding()
    {
        consume("$$J0"); // extern "C"
        if (empty())
            return {fail()};
        bool global = false, isStatic = false, staticAdjust = false, virtualAdjust = false;
        bool virtualAdjustEx = false, noParameters = false;
        const char c = pop();
        if (c == '9') {
            noParameters = true;
        } else if (c >= 'A' && c <= 'X') {
            const int kind = (c - 'A') % 8; // private, protected, public: 8 kinds each
            isStatic = kind == 2 || kind == 3;
            staticAdjust = kind >= 6;
        } else if (c == 'Y' || c == 'Z') {
            global = true;
        } else if (c == '$') {
            virtualAdjust = true;
            virtualAdjustEx = consume('R');
            if (empty())
                return {fail()};
            const char access = pop();
            if (access < '0' || access > '5')
                return {fail()};
        } else {
            return {fail()};
        }
        quint64 thunk = 0;
        if (staticAdjust) {
            signedNumber();
            thunk = kThunkText;
        } else if (virtualAdjust) {
            for (int i = 0; i < (virtualAdjustEx ? 4 : 2); ++i)
                signedNumber();
            thunk = kThunkText;
        }
        if (m_failed)
            return {0};
        if (noParameters)
            return {add(kSignatureText, thunk)};
        Signature s = functionType(!(global || isStatic));
        s.length = add(s.length, thunk);
        return s;
    }

    Signature functionType(bool thisQualifiers)
    {
        if (thisQualifiers) {
            extendedQualifiers();
            if (!consume('G'))
                consume('H');
            qualifiers();
        }
        if (m_failed || empty())
            return {fail()};
        pop(); // calling convention; an unknown one prints nothing
        Signature s;
        if (!consume('@')) {
            s.hasReturn = true;
            s.returnLength = type(Qualifiers::Result).length;
            if (m_failed)
                return {0};
        }
        const quint64 parameters = parameterList();
        if (m_failed || !(consume("_E") || consume('Z')))
            return {fail()};
        s.length = add(kSignatureText, s.returnLength, parameters);
        return s;
    }

    quint64 parameterList()
    {
        if (consume('X'))
            return 0;
        quint64 length = 0;
        while (!startsWith('@') && !startsWith('Z')) {
            if (empty())
                return fail();
            if (startsWithDigit()) {
                const int i = pop() - '0';
                if (i >= context().paramCount)
                    return fail();
                length = add(length, m_params[context().firstParam + i], 2);
                continue;
            }
            const size_t before = m_rest.size();
            const quint64 t = type(Qualifiers::Drop).length;
            if (m_failed)
                return 0;
            // Types of one character are not kept: referring to them would save nothing.
            Context &c = context();
            if (c.paramCount < kTableSize && before - m_rest.size() > 1) {
                m_params.push_back(t);
                ++c.paramCount;
            }
            length = add(length, t, 2);
        }
        pop();
        return length;
    }

    Type type(Qualifiers mode)
    {
        if (mode == Qualifiers::Mangle || (mode == Qualifiers::Result && consume('?')))
            qualifiers();
        if (m_failed || empty())
            return {fail()};
        const char c = m_rest.front();
        if (c == 'T' || c == 'U' || c == 'V' || c == 'W')
            return {classType()};
        if ((c == '$' && startsWith("$$Q")) || c == 'A' || c == 'P' || c == 'Q' || c == 'R' ||
            c == 'S') {
            const bool member = isMemberPointer();
            if (m_failed)
                return {0};
            return member ? Type{memberPointer(), TypeKind::MemberPointer}
                          : Type{pointer(), TypeKind::Pointer};
        }
        if (c == 'Y')
            return {array()};
        if (c == '$' && consume("$$A8@@"))
            return {functionType(true).length};
        if (c == '$' && consume("$$A6"))
            return {functionType(false).length};
        if (c == '?') {
            pop();
            const quint64 length = unqualifiedTypeName().length;
            if (!m_failed && !consume('@'))
                fail();
            return {length};
        }
        return {primitive()};
    }

    bool isMemberPointer()
    {
        std::string_view s = m_rest;
        const char c = s.front();
        s.remove_prefix(1);
        if (c == '$' || c == 'A')
            return false;
        if (!s.empty() && isDigit(s.front())) {
            if (s.front() != '6' && s.front() != '8')
                return fail();
            return s.front() == '8';
        }
        for (char q : {'E', 'I', 'F'}) {
            if (!s.empty() && s.front() == q)
                s.remove_prefix(1);
        }
        if (s.empty())
            return fail();
        if (s.front() >= 'A' && s.front() <= 'D')
            return false;
        if (s.front() >= 'Q' && s.front() <= 'T')
            return true;
        return fail();
    }

    quint64 pointer()
    {
        if (!consume("$$Q"))
            pop();
        if (consume('6'))
            return add(kPointerText, functionType(false).length);
        extendedQualifiers();
        return add(kPointerText, type(Qualifiers::Mangle).length);
    }

    quint64 memberPointer()
    {
        pop();
        extendedQualifiers();
        if (consume('8')) {
            const quint64 parent = fullyQualifiedTypeName();
            if (m_failed)
                return 0;
            return add(kPointerText, parent, functionType(true).length);
        }
        qualifiers();
        if (m_failed)
            return 0;
        const quint64 parent = fullyQualifiedTypeName();
        if (m_failed)
            return 0;
        return add(kPointerText, parent, type(Qualifiers::Drop).length);
    }

    quint64 array()
    {
        pop();
        const auto [rank, negative] = number();
        if (m_failed || negative || rank == 0)
            return fail();
        quint64 length = kArrayText;
        // Each dimension takes at least one character, so this ends with the name.
        for (quint64 i = 0; i < rank; ++i) {
            if (number().second || m_failed)
                return fail();
            length = add(length, kDimensionText);
        }
        if (consume("$$C") && qualifiers())
            return fail();
        if (m_failed)
            return 0;
        return add(length, type(Qualifiers::Drop).length);
    }

    quint64 classType()
    {
        if (pop() == 'W' && !consume('4'))
            return fail();
        return add(kTagText, fullyQualifiedTypeName());
    }

    quint64 primitive()
    {
        if (consume("$$T"))
            return kPrimitiveText;
        const char c = pop();
        if (std::string_view("XDCEFGHIJKMNO").find(c) != std::string_view::npos)
            return kPrimitiveText;
        if (c == '_' && !empty() &&
            std::string_view("NJKWQSU").find(pop()) != std::string_view::npos)
            return kPrimitiveText;
        return fail();
    }

    std::string_view m_rest;
    const quint64 m_limit;
    const quint64 m_tooLong;
    quint64 m_rendered = 0; // what the parser renders while it reads
    bool m_failed = false;
    std::vector<Context> m_contexts; // one per template argument list being read
    std::vector<Memorized> m_names;
    std::vector<quint64> m_params;
};

} // namespace

std::optional<quint64> microsoftOutputBound(std::string_view name, quint64 limit)
{
    return MicrosoftBound(name, limit).measure();
}
