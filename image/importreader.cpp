/*
 * Walks the import and delay-load tables of a loaded image and appends the DLLs and functions they
 * name to the caller's vector. Control runs from a descriptor array through module() to
 * functions(), and both of these fetch names with string(). Damage is counted and stepped over,
 * while a limit sets stoppedAt and makes the callers return false up to readImportTables. The name
 * and function budgets live in the Reader, so the two tables share them; readImports adds loading
 * the file and checking that it stayed the same.
 */
#include "image/importreader.h"

#include "image/peformat.h"
#include "image/tablebytes.h"

#include <QStringList>
#include <QtEndian>

#include <cstring>
#include <new>

using pe::LOADED_IMAGE;

namespace {

using pe::bytesLeft;
using pe::le32;

// Serves one image: the counters start at zero with the object and are not reset between the two
// tables. A false return means that a limit was hit, except from string(), which also gives false
// for an unreadable name.
class Reader
{
public:
    Reader(const LOADED_IMAGE *image, std::vector<ImportedModule> *modules)
        : m_image(image), m_modules(modules), m_thunkSize(pe::IsPe32Plus(image) ? 8 : 4),
          m_imageBase(pe::ImageBase(image))
    {
    }

    ImportDamage damage;
    ImportLimit stoppedAt = ImportLimit::None;

    // Both return false when reading must stop.
    bool readImports(pe::DataDirectory entry)
    {
        const uchar *p = start(entry.rva, pe::kImportDescriptorSize, &damage.directory);
        for (; p; p += pe::kImportDescriptorSize) {
            // start() vouched for the first descriptor alone, so the check is repeated at each
            // step before any field is read.
            if (!pe::holds(m_image, p, pe::kImportDescriptorSize)) {
                ++damage.unterminated;
                damage.dllsMissed = true;
                return true;
            }
            const quint32 name = le32(p + pe::kImportName);
            const quint32 addresses = le32(p + pe::kImportFirstThunk);
            if (name == 0 || addresses == 0)
                return true; // where the loader stops
            // The lookup table is optional; without one, the address table holds the same thunks
            // in the file and is read instead.
            const quint32 lookup = le32(p + pe::kImportOriginalFirstThunk);
            if (!module(name, lookup ? lookup : addresses, false))
                return false;
        }
        return true;
    }

    bool readDelayImports(pe::DataDirectory entry)
    {
        const uchar *p = start(entry.rva, pe::kDelayDescriptorSize, &damage.delayDirectory);
        for (; p; p += pe::kDelayDescriptorSize) {
            if (!pe::holds(m_image, p, pe::kDelayDescriptorSize)) {
                ++damage.unterminated;
                damage.dllsMissed = true;
                return true;
            }
            // The flag is taken from each descriptor, so one array may mix RVAs and addresses.
            const bool rvas = le32(p + pe::kDelayAttributes) & pe::kDelayRvaBased;
            const quint32 nameField = le32(p + pe::kDelayDllName);
            if (nameField == 0)
                return true;
            // Old linkers wrote addresses, so ImageBase comes off first; one below it or
            // past 4 GiB above it leads nowhere.
            const auto rvaOf = [&](quint32 field) -> quint32 {
                if (rvas || field == 0)
                    return field;
                // With ImageBase 0x400000, field 0x405000 gives RVA 0x5000. A field below the base
                // wraps here, but the comparison that follows turns it into 0.
                const quint64 offset = quint64(field) - m_imageBase;
                return quint64(field) >= m_imageBase && offset <= 0xffffffffu ? quint32(offset) : 0;
            };
            const quint32 names = rvaOf(le32(p + pe::kDelayImportNameTable));
            const quint32 lookup = names ? names : rvaOf(le32(p + pe::kDelayImportAddressTable));
            // A name field that translates to 0 does not end the array: string() counts it as
            // damage and the walk goes on to the next descriptor.
            if (!module(rvaOf(nameField), lookup, true))
                return false;
        }
        return true;
    }

private:
    // The first descriptor, or null when it does not lie wholly in the mapping.
    const uchar *start(quint32 rva, quint64 size, TableFault *fault)
    {
        // A zero RVA means that the image has no such table, which is not damage, so fault stays
        // untouched.
        if (rva == 0)
            return nullptr;
        return pe::tableAt(m_image, rva, size, fault);
    }

    bool module(quint32 nameRva, quint32 lookupRva, bool delayLoad)
    {
        if (m_modules->size() >= kMaxImportedModules) {
            stoppedAt = ImportLimit::Modules;
            return false;
        }
        QByteArray name;
        // Without a name the DLL is left out, its functions with it. The return value tells
        // damage, where the walk continues, from a spent limit.
        if (!string(nameRva, &name)) {
            damage.dllsMissed = true;
            return stoppedAt == ImportLimit::None;
        }
        try {
            m_modules->push_back({std::move(name), delayLoad, {}});
        } catch (const std::bad_alloc &) {
            stoppedAt = ImportLimit::Memory;
            return false;
        }
        // The pointer into the vector's last element holds throughout the call, since functions()
        // adds nothing to m_modules.
        return functions(lookupRva, &m_modules->back().functions);
    }

    bool functions(quint32 rva, std::vector<ImportedFunction> *out)
    {
        const uchar *p = rva ? pe::ImageRvaToVa(m_image, rva) : nullptr;
        // The DLL stays in the list with no functions, as its name was readable.
        if (!p) {
            ++damage.tablesOutside;
            return true;
        }
        // The top bit of a thunk: bit 31 for 4-byte thunks, bit 63 for 8-byte ones.
        const quint64 ordinalFlag = quint64(1) << (m_thunkSize * 8 - 1);
        for (;; p += m_thunkSize) {
            if (!pe::holds(m_image, p, m_thunkSize)) {
                ++damage.unterminated;
                return true;
            }
            const quint64 thunk = m_thunkSize == 8 ? qFromLittleEndian<quint64>(p) : le32(p);
            if (thunk == 0)
                return true;
            // Tested after the zero thunk, so a table that ends exactly at the limit is not
            // reported as cut. The count runs over all DLLs of both tables.
            if (m_functions == kMaxImportedFunctions) {
                stoppedAt = ImportLimit::Functions;
                return false;
            }
            ImportedFunction function;
            if (thunk & ordinalFlag) {
                // In a PE32 image, thunk 0x80000010 has the flag set and gives ordinal 16.
                function.ordinal = quint16(thunk);
            } else {
                // The hint-name entry's RVA is the low 31 bits, as the loader takes it.
                const uchar *entry = pe::ImageRvaToVa(m_image, quint32(thunk & 0x7fffffff));
                QByteArray name;
                // The two bytes of the hint must lie in the mapping before they are read below;
                // the name after them gets its own check in string().
                if (!entry || !pe::holds(m_image, entry, pe::kImportByNameName)) {
                    ++damage.namesOutside;
                    continue;
                }
                if (!string(quint32(thunk & 0x7fffffff) + quint32(pe::kImportByNameName), &name)) {
                    // A spent budget or lack of memory ends everything; a merely unreadable name
                    // skips this one thunk.
                    if (stoppedAt != ImportLimit::None)
                        return false;
                    continue;
                }
                function.hint = qFromLittleEndian<quint16>(entry + pe::kImportByNameHint);
                function.name = std::move(name);
            }
            try {
                out->push_back(std::move(function));
            } catch (const std::bad_alloc &) {
                stoppedAt = ImportLimit::Memory;
                return false;
            }
            // Skipped thunks do not count towards the limit; the end of the mapping bounds the
            // loop for them.
            ++m_functions;
        }
    }

    // The NUL-terminated string at rva; false when there is none, counted as damage, or when
    // the name-byte budget ran out, which sets stoppedAt.
    bool string(quint32 rva, QByteArray *out)
    {
        const uchar *p = rva ? pe::ImageRvaToVa(m_image, rva) : nullptr;
        if (!p) {
            ++damage.namesOutside;
            return false;
        }
        // Scans no further than the mapping or the remaining budget, whichever ends first, so the
        // subtraction cannot wrap as long as m_nameBytes stays within kMaxNameBytes.
        const quint64 scan = qMin(bytesLeft(m_image, p), kMaxNameBytes - m_nameBytes);
        const qint64 length = pe::stringLength(m_image, p, scan);
        if (length < 0) {
            // A failed scan is charged too, or many entries pointing at one unterminated string
            // would repeat it at no cost.
            m_nameBytes += scan;
            if (m_nameBytes >= kMaxNameBytes)
                stoppedAt = ImportLimit::NameBytes;
            else
                ++damage.namesOutside;
            return false;
        }
        // The NUL is charged as well, so even empty names use up the budget.
        m_nameBytes += quint64(length) + 1;
        try {
            *out = QByteArray(reinterpret_cast<const char *>(p), qsizetype(length));
        } catch (const std::bad_alloc &) {
            stoppedAt = ImportLimit::Memory;
            return false;
        }
        return true;
    }

    const LOADED_IMAGE *m_image;
    std::vector<ImportedModule> *m_modules;
    const quint64 m_thunkSize;
    const quint64 m_imageBase;
    quint32 m_functions = 0;
    quint64 m_nameBytes = 0;
};

} // namespace

void readImportTables(const LOADED_IMAGE *image, std::vector<ImportedModule> *modules,
                      ImportLimit *stoppedAt, ImportDamage *damage)
{
    Reader reader(image, modules);
    // A damaged import directory still returns true, so the delay-load table is read; a limit
    // skips it.
    if (reader.readImports(pe::dataDirectory(image, pe::kDataDirectoryImport)))
        reader.readDelayImports(pe::dataDirectory(image, pe::kDataDirectoryDelayImport));
    if (stoppedAt)
        *stoppedAt = reader.stoppedAt;
    if (damage)
        *damage = reader.damage;
}

ImportReadOutcome readImports(const char *path, std::vector<ImportedModule> *modules,
                              pe::Access access)
{
    ImportReadOutcome outcome;
    pe::Image held;
    if (!held.load(path, access, &outcome.loadError))
        return outcome;
    const LOADED_IMAGE &image = *held.get();
    outcome.mapped = true;
    outcome.machine = pe::Machine(&image);
    readImportTables(&image, modules, &outcome.stoppedAt, &outcome.damage);
    // What was read of a file that changed meanwhile need not belong together.
    if (const pe::LoadFailure changed = pe::ReadFailure(&image);
        changed.error != pe::LoadError::None) {
        // Resets mapped as well, so ok() turns false; modules is left as it is.
        outcome = ImportReadOutcome();
        outcome.loadError = changed;
    }
    return outcome;
}

QString importLimitDescription(ImportLimit limit)
{
    switch (limit) {
    case ImportLimit::None:
        return {};
    case ImportLimit::Modules:
        return QStringLiteral("reading stopped at the limit of %1 imported DLLs")
            .arg(kMaxImportedModules);
    case ImportLimit::Functions:
        return QStringLiteral("reading stopped at the limit of %1 imported functions")
            .arg(kMaxImportedFunctions);
    case ImportLimit::NameBytes:
        // The shift turns bytes into MiB.
        return QStringLiteral("reading stopped at the limit of %1 MiB of names")
            .arg(kMaxNameBytes >> 20);
    case ImportLimit::Memory:
        return QStringLiteral("reading stopped: out of memory");
    }
    return {};
}

QString importDamageDescription(const ImportDamage &damage)
{
    QStringList parts;
    const auto where = [](TableFault fault) {
        return fault == TableFault::InNoSection ? QStringLiteral("in no section")
                                                : QStringLiteral("outside the file");
    };
    if (damage.directory != TableFault::None)
        parts << QStringLiteral("the import directory lies ") + where(damage.directory);
    if (damage.delayDirectory != TableFault::None)
        parts << QStringLiteral("the delay-load directory lies ") + where(damage.delayDirectory);
    // Adds nothing for zero and picks the wording by number: 1 gives "1 name lies outside the
    // file", 3 gives "3 names lie outside the file".
    const auto count = [&](quint32 n, const char *one, const char *many) {
        if (n)
            parts << QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    count(damage.unterminated, "table runs off the end of the file",
          "tables run off the end of the file");
    count(damage.tablesOutside, "lookup table lies outside the file",
          "lookup tables lie outside the file");
    count(damage.namesOutside, "name lies outside the file", "names lie outside the file");
    if (parts.isEmpty())
        return {};
    return QStringLiteral("import table damaged, read in part: ") +
           parts.join(QStringLiteral("; "));
}
