#include "demangle/demangle.h"
#include "demangle/microsoftbound.h"
#include "platform/threadspare.h"

#include <llvm/Demangle/Demangle.h>
#include <llvm/Demangle/ItaniumDemangle.h>

#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

// Bounds on what reaches the demangler. Every export name is hostile, and the demangler
// recurses once per level of nesting and expands back-references without limit:
//  - A name longer than kMaxMangledLength is not demangled. MSVC replaces every decorated
//    name longer than 4,096 characters by a hash form ("??@...@"), so no name it emits is
//    cut; GCC and Clang have no such limit, but even heavy template code rarely passes it.
//    Since each level of nesting costs at least one character, this also bounds the
//    recursion, though not to little: nested local names ("_ZZZZ...") take about 500
//    bytes of stack per character in a release build, 2 MiB at this length. Up to
//    kMaxInlineLength characters (256 KiB at that rate; threads get 512 KiB or more on
//    every platform) a name is demangled on the caller's thread; a longer one on a thread
//    of its own with kWorkerStackSize of stack, 16 KiB per character, several times what
//    the deepest names need even under the address sanitizer. Real names are rarely that
//    long, and the thread costs under 0.1 ms.
//  - Back-references print what they refer to in full, so a name of 250 characters can
//    print 370 MB. A name whose printed form may exceed kMaxDemangledLength is not
//    demangled: an Itanium name is parsed first and its tree measured, node by node. A
//    Microsoft name cannot be parsed first, since its parser already prints templates while
//    it reads; it passes when a size-only reading of it (microsoftbound.cpp) bounds what
//    the parser prints, while parsing and after, by kMaxDemangledLength. Every Microsoft
//    name goes through that reading, at about a third of the cost of demangling it: a
//    quicker bound counted from the name's characters let a crafted 4 KiB name through
//    that the parser renders as 230 MB.
namespace {

constexpr qsizetype kMaxMangledLength = 4096;
constexpr qsizetype kMaxInlineLength = 512;
constexpr uint kWorkerStackSize = 64u << 20;
constexpr quint64 kMaxDemangledLength = quint64(16) << 20;
constexpr quint64 kTooLong = kMaxDemangledLength + 1; // what every longer text counts as

namespace itanium = llvm::itanium_demangle;

quint64 saturatingAdd(quint64 a, quint64 b)
{
    return std::min(a + b, kTooLong);
}

quint64 saturatingMul(quint64 a, quint64 b)
{
    return b != 0 && a > kTooLong / b ? kTooLong : std::min(a * b, kTooLong);
}

// Calls f with each construction argument of node: the child nodes, node arrays, strings
// and plain values from which the node prints itself.
template <class F> void forEachPart(const itanium::Node *node, F &&f);

// Nodes of the measuring parse, all freed with it (the parser never destroys them). Each
// node has a word in front of it for its printed length, so that measuring needs no table.
class NodeArena
{
public:
    static constexpr quint64 kUnmeasured = ~quint64(0);

    NodeArena() = default;
    // The first block stays with the thread for its next name: a block taken and given back
    // per name made the heaps of the pool's threads grow and shrink, through the kernel,
    // thousands of times a list.
    ~NodeArena()
    {
        Memory *spare = blocks.empty() ? nullptr : spareBlock();
        if (spare && !*spare)
            *spare = std::move(blocks.front());
    }
    NodeArena(const NodeArena &) = delete;
    NodeArena &operator=(const NodeArena &) = delete;

    template <class T, class... Args> T *makeNode(Args &&...args)
    {
        char *at = static_cast<char *>(allocate(kAlign + sizeof(T)));
        new (at) quint64(kUnmeasured);
        T *node = new (at + kAlign) T(std::forward<Args>(args)...);
        if constexpr (std::is_same_v<T, itanium::ParameterPack>)
            forEachPart(node, [&](const auto &part) {
                if constexpr (std::is_same_v<std::decay_t<decltype(part)>, itanium::NodeArray>)
                    m_longestPack = std::max<quint64>(m_longestPack, part.size());
            });
        return node;
    }
    void *allocateNodeArray(size_t count) { return allocate(count * sizeof(itanium::Node *)); }
    void reset()
    {
        blocks.clear();
        large.clear();
        free = 0;
        m_longestPack = 1;
    }

    // The length word of a node this arena made.
    static quint64 &lengthOf(const itanium::Node *node)
    {
        return *std::launder(reinterpret_cast<quint64 *>(
            reinterpret_cast<char *>(const_cast<itanium::Node *>(node)) - kAlign));
    }
    // The most elements of any pack made, which a pack expansion prints its pattern for.
    quint64 longestPack() const { return m_longestPack; }

private:
    static constexpr size_t kBlockSize = 16 * 1024;
    static constexpr size_t kAlign = alignof(std::max_align_t);
    using Memory = std::unique_ptr<std::max_align_t[]>;

    void *allocate(size_t size)
    {
        size = (std::max<size_t>(size, 1) + kAlign - 1) / kAlign * kAlign;
        if (size > kBlockSize / 4) {
            large.emplace_back(new std::max_align_t[size / kAlign]);
            return large.back().get();
        }
        if (size > free) {
            Memory *spare = spareBlock();
            blocks.emplace_back(spare && *spare
                                    ? std::move(*spare)
                                    : Memory(new std::max_align_t[kBlockSize / kAlign]));
            free = kBlockSize;
        }
        char *block = reinterpret_cast<char *>(blocks.back().get());
        void *at = block + (kBlockSize - free);
        free -= size;
        return at;
    }

    // Null when there is no memory to keep one.
    static Memory *spareBlock()
    {
        static ThreadSpare<Memory> spare;
        return spare.get();
    }

    std::vector<Memory> blocks, large;
    size_t free = 0; // bytes left at the end of blocks.back()
    quint64 m_longestPack = 1;
};

// Calls f with each construction argument of node: the child nodes, node arrays, strings
// and plain values from which the node prints itself.
template <class F> void forEachPart(const itanium::Node *node, F &&f)
{
    node->visit([&](const auto *n) {
        using N = std::remove_cv_t<std::remove_pointer_t<decltype(n)>>;
        if constexpr (std::is_same_v<N, itanium::ForwardTemplateReference>)
            f(static_cast<const itanium::Node *>(n->Ref));
        else
            n->match([&](const auto &...parts) { (f(parts), ...); });
    });
}

// An upper bound on the length of the text that printing a parsed Itanium name gives. The
// tree shares nodes (substitutions, template parameters) and printing expands every share,
// so each node is measured once and counted as often as it is printed; a pack expansion
// prints its pattern once per element of the pack. The walk keeps its own stack, since the
// tree is as deep as the name is long.
quint64 printedLength(const itanium::Node *root, quint64 longestPack)
{
    // The literal text one node prints around its parts; the longest, the abbreviation
    // "std::basic_string<char, std::char_traits<char>, std::allocator<char> >", has 70.
    constexpr quint64 kNodeText = 80;

    // A node is kTooLong while its parts are measured: meeting it again then is a cycle,
    // which only a broken name makes.
    const auto lengthOf = [](const itanium::Node *node) -> quint64 {
        return node ? NodeArena::lengthOf(node) : 0;
    };
    // Kept by the thread, as the arena's first block is.
    using Stack = std::vector<std::pair<const itanium::Node *, bool>>;
    static ThreadSpare<Stack> kept;
    Stack own;
    Stack &stack = kept.get() ? *kept.get() : own;
    stack.assign(1, {root, false});
    while (!stack.empty()) {
        const auto [node, partsMeasured] = stack.back();
        stack.pop_back();
        if (!node)
            continue;
        quint64 &length = NodeArena::lengthOf(node);
        if (!partsMeasured) {
            if (length != NodeArena::kUnmeasured)
                continue;
            length = kTooLong;
            stack.emplace_back(node, true);
            forEachPart(node, [&](const auto &part) {
                using P = std::decay_t<decltype(part)>;
                if constexpr (std::is_convertible_v<P, const itanium::Node *>)
                    stack.emplace_back(part, false);
                else if constexpr (std::is_same_v<P, itanium::NodeArray>)
                    for (const itanium::Node *element : part)
                        stack.emplace_back(element, false);
            });
            continue;
        }
        quint64 measured = kNodeText;
        forEachPart(node, [&](const auto &part) {
            using P = std::decay_t<decltype(part)>;
            if constexpr (std::is_convertible_v<P, const itanium::Node *>) {
                measured = saturatingAdd(measured, lengthOf(part));
            } else if constexpr (std::is_same_v<P, itanium::NodeArray>) {
                for (const itanium::Node *element : part)
                    measured = saturatingAdd(measured, saturatingAdd(2, lengthOf(element)));
            } else if constexpr (std::is_same_v<P, itanium::StringView>) {
                measured = saturatingAdd(measured, part.size());
            }
        });
        if (node->getKind() == itanium::Node::KParameterPackExpansion)
            measured = saturatingMul(measured, longestPack);
        length = measured;
    }
    return lengthOf(root);
}

struct FreeText
{
    void operator()(char *text) const { std::free(text); }
};
using DemangledText = std::unique_ptr<char, FreeText>;

std::optional<QByteArray> itaniumName(const QByteArray &name)
{
    itanium::ManglingParser<NodeArena> parser(name.constData(), name.constData() + name.size());
    const itanium::Node *tree = parser.parse();
    if (!tree || printedLength(tree, parser.ASTAllocator.longestPack()) > kMaxDemangledLength)
        return std::nullopt;
    // Printed from the tree just measured, as llvm::itaniumDemangle prints the same tree
    // after parsing the name a second time.
    itanium::OutputBuffer out;
    if (!itanium::initializeOutputBuffer(nullptr, nullptr, out, 1024))
        return std::nullopt;
    tree->print(out);
    const DemangledText text(out.getBuffer()); // where printing left it
    return QByteArray(text.get(), qsizetype(out.getCurrentPosition()));
}

std::optional<QByteArray> microsoftName(const QByteArray &name)
{
    if (!microsoftOutputBound(std::string_view(name.constData(), size_t(name.size())),
                              kMaxDemangledLength))
        return std::nullopt;
    size_t read = 0;
    int status = llvm::demangle_unknown_error;
    const DemangledText text(
        llvm::microsoftDemangle(name.constData(), &read, nullptr, nullptr, &status));
    // The parser stops at the end of a symbol and leaves whatever follows unread.
    if (status != llvm::demangle_success || !text || read != size_t(name.size()))
        return std::nullopt;
    return QByteArray(text.get());
}

} // namespace

std::optional<QByteArray> demangledBytes(const QByteArray &name)
{
    // The demangler reads C strings: a NUL inside would cut the name short.
    if (name.size() > kMaxMangledLength || name.contains('\0'))
        return std::nullopt;
    const bool microsoft = name.startsWith('?');
    // The parser would also read a bare type ("i" as "int"), so only names with the prefix.
    if (!microsoft && !name.startsWith("_Z") && !name.startsWith("__Z"))
        return std::nullopt;
    const auto demangle = [&] { return microsoft ? microsoftName(name) : itaniumName(name); };
    if (name.size() <= kMaxInlineLength)
        return demangle();
    std::optional<QByteArray> text;
    const std::unique_ptr<QThread> worker(QThread::create([&] { text = demangle(); }));
    worker->setStackSize(kWorkerStackSize);
    worker->start();
    worker->wait();
    return text;
}

std::optional<QString> demangledName(const QByteArray &name)
{
    std::optional<QByteArray> text = demangledBytes(name);
    return text ? std::optional<QString>(QString::fromLatin1(*text)) : std::nullopt;
}

namespace {

// Names a task of the pool demangles at a time: about 2 ms of work, against the tens of
// microseconds that handing out a task costs.
constexpr size_t kNamesPerTask = 1024;

} // namespace

// The chunks of the list, each taken by whichever thread claims it first: the pool's, in
// order, or the reader's, for the one it waits for.
struct DemanglingInBackground::Shared
{
    std::vector<QByteArrayView> names;
    DemangledList out;
    std::unique_ptr<std::atomic<bool>[]> claimed, done;
    size_t chunks = 0;
    std::atomic<size_t> next{0};
    QMutex mutex;
    QWaitCondition finished; // a chunk is done

    // Demangles the chunk unless another thread claimed it; false if one did.
    bool take(size_t chunk)
    {
        if (claimed[chunk].exchange(true))
            return false;
        const size_t begin = chunk * kNamesPerTask;
        const size_t end = std::min(names.size(), begin + kNamesPerTask);
        QByteArray &block = out.blocks[chunk];
        std::vector<std::pair<qsizetype, qsizetype>> at; // in block; size -1 for none
        at.reserve(end - begin);
        for (size_t i = begin; i < end; ++i) {
            const std::optional<QByteArray> text =
                demangledBytes(QByteArray::fromRawData(names[i].data(), names[i].size()));
            at.emplace_back(block.size(), text ? text->size() : -1);
            if (text)
                block.append(*text);
        }
        for (size_t i = begin; i < end; ++i)
            if (const auto [offset, size] = at[i - begin]; size >= 0)
                out.names[i] = QByteArrayView(block.constData() + offset, size);
        const QMutexLocker lock(&mutex);
        done[chunk].store(true);
        finished.wakeAll();
        return true;
    }
    // Takes chunks in order until none is left.
    void work()
    {
        for (size_t chunk; (chunk = next.fetch_add(1)) < chunks;)
            take(chunk);
    }
    void wait(size_t chunk)
    {
        if (done[chunk].load() || take(chunk))
            return;
        QMutexLocker lock(&mutex);
        while (!done[chunk].load())
            finished.wait(&mutex);
    }
};

DemanglingInBackground::DemanglingInBackground(std::vector<QByteArrayView> names)
    : m_shared(std::make_unique<Shared>())
{
    Shared &shared = *m_shared;
    shared.names = std::move(names);
    const size_t count = shared.names.size();
    shared.chunks = (count + kNamesPerTask - 1) / kNamesPerTask;
    shared.out.names.resize(count);
    shared.out.blocks.resize(shared.chunks);
    shared.claimed = std::make_unique<std::atomic<bool>[]>(shared.chunks);
    shared.done = std::make_unique<std::atomic<bool>[]>(shared.chunks);
    for (size_t c = 0; c < shared.chunks; ++c) {
        shared.claimed[c].store(false);
        shared.done[c].store(false);
    }
    // One chunk is the reader's own, on its thread; more are spread over the pool.
    if (shared.chunks < 2)
        return;
    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    const size_t helpers = std::min(shared.chunks, size_t(threads));
    m_tasks.reserve(helpers);
    // Memory that runs out on the pool's thread ends the program, as on the reader's: the
    // chunk it claimed would never be done.
    for (size_t i = 0; i < helpers; ++i)
        m_tasks.emplace_back([s = m_shared.get()]() noexcept { s->work(); });
}

DemanglingInBackground::~DemanglingInBackground()
{
    // A task still queued (the pool busy, perhaps with this reader) is withdrawn, not
    // waited for.
    m_tasks.clear();
}

const std::optional<QByteArrayView> &DemanglingInBackground::at(size_t i)
{
    m_shared->wait(i / kNamesPerTask);
    return m_shared->out.names[i];
}

DemangledList DemanglingInBackground::all()
{
    for (size_t c = 0; c < m_shared->chunks; ++c)
        m_shared->wait(c);
    return std::move(m_shared->out);
}

DemangledList demangledEach(const std::vector<QByteArrayView> &names)
{
    return DemanglingInBackground(names).all();
}
