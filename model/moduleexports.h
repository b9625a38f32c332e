#pragma once

#include "image/exportreader.h"
#include "image/imagesummary.h"
#include "platform/bigblock.h"
#include "platform/outcome.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// The export lists people keep beside DLLs, read into one form: a PE image, a snapshot that
// tolvane-exports wrote, a module-definition file, an import library.

// A module's export names: for a big table, megabytes of views.
using NameList = std::vector<QByteArray, BigAllocator<QByteArray>>;

// Names copied into blocks that never move, each name a view into one and followed by a
// NUL: a few allocations for a whole table instead of one per name. storage() keeps the
// blocks alive, for ModuleExports::storage.
class NameBlocks : public ExportNameSink
{
public:
    static constexpr size_t kBlockSize = kHugePage;
    // Blocks of up to blockSize bytes (the first a page, each next twice the last, unless a
    // reader said to expect more) or, for a longer name, of its size: a reader that knows
    // its names are fewer bytes asks for less.
    explicit NameBlocks(NameList *names, size_t blockSize = kBlockSize)
        : m_names(names), m_blockSize(qMax(blockSize, size_t(1))),
          m_nextBlock(qMin(size_t(4096), m_blockSize))
    {
    }
    // Also expects as many names as a big table's usually take.
    bool reserve(quint64 count) override;
    bool take(const char *name, qsizetype length) override;
    // About this many bytes of names are coming: the next block as large as that, up to
    // the block size, rather than the doubling up to it.
    void expect(quint64 bytes);
    // Where the names taken from now on go: one set of blocks may serve several modules.
    void setNames(NameList *names) { m_names = names; }
    std::shared_ptr<const void> storage() const { return m_blocks; }

private:
    NameList *m_names;
    size_t m_blockSize;
    std::shared_ptr<std::vector<BigBlock>> m_blocks = std::make_shared<std::vector<BigBlock>>();
    char *m_next = nullptr;
    size_t m_free = 0;
    size_t m_nextBlock;
};

// What a file holds, told from its content alone, never from its name.
enum class SourceKind { Image, Snapshot, ModuleDefinition, ImportLibrary, Folder, Unknown };

// One module's exports as one source tells them. What a source cannot tell stays unset:
// a .def file has no summary, an import library no forwarders.
struct ModuleExports
{
    QByteArray path; // as given; in a release, relative to its folder. Bytes, not UTF-8
    std::optional<QByteArray> dllName; // the name it gives itself (export directory, LIBRARY)
    std::optional<quint16> machine;    // the COFF machine field
    std::optional<ImageSummary> summary;
    ExportReadOutcome read; // the reader's limit (stoppedAt); status is always Read here
    QString damage;         // what damaged tables made reading skip, for people; empty when nothing
    // Each export's name as the lists show it ("ordinal_N" for an unnamed one), in the
    // source's order, and one detail for each.
    NameList names;
    ExportDetails details; // empty when the reader was asked for names alone
    // Holds the bytes of names that are views into storage of the reader's (an image's
    // names, copied into a few blocks rather than one allocation each). A QByteArray copied
    // from such a name shares those bytes: it is valid only while this module, or a copy of
    // it, lives; QByteArray(name.constData(), name.size()) owns its own.
    std::shared_ptr<const void> storage;
};

// What a file held, or why it could not be read (its error).
struct ExportSource : Outcome
{
    SourceKind kind = SourceKind::Unknown;
    std::vector<ModuleExports> modules;
    bool release = false;        // a folder, or a list of several modules: never one module alone
    ExportReadOutcome imageRead; // for an image: what its reader said
    QString warning; // what does not hold in a file read all the same, for people; or empty
    quint64 skippedMembers = 0; // of an import library: members that are not import objects
    // Of a folder: the files and folders below it that could not be read, each with its
    // path relative to it and the reason (the rest is read all the same), and how many
    // files were left out as no PE image, or as links that lead nowhere or to a folder.
    std::vector<std::pair<QByteArray, QString>> trouble;
    quint64 skippedFiles = 0;
    QByteArray root; // of a folder: its path as given, which the modules' paths are below
};

// What a reader takes of an image, or of a list, beyond its names: the details cost a fifth
// of a read.
enum class ImageDetails { Read, Skipped };
// Whether a reader takes each image's summary and digest too, which reads the whole file.
enum class ImageSummaries { Read, Skipped };
