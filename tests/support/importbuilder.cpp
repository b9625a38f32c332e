/*
 * Appends import and delay-load tables to an image from buildPe, keeping everything in its first
 * section. The order is ordinary descriptors, delay descriptors, lookup tables, then strings.
 * Everything before the strings is sized up front, so its offsets stay valid while the image grows
 * string by string and the slots are filled in. Growing the section header comes last, once the
 * final size is known.
 */
#include "tests/support/importbuilder.h"

#include "image/peformat.h"

using namespace pe;

namespace {

// Where old delay-load tables' addresses are relative to.
constexpr quint32 kImageBase = 0x10000000;

} // namespace

QByteArray buildImportingPe(const ImportRecipe &recipe, ImportLayout *out)
{
    ImportLayout l;
    PeRecipe exports = recipe.exports;
    exports.pe32Plus = recipe.pe32Plus;
    QByteArray image = buildPe(exports, &l.pe);
    image.resize((image.size() + 7) & ~7, '\0');
    const quint32 thunk = recipe.pe32Plus ? 8 : 4;
    int ordinary = 0, delayed = 0;
    for (const ImportedDllRecipe &dll : recipe.dlls)
        ++(dll.delayLoad ? delayed : ordinary);
    l.importEntry = l.pe.dataDirectory + kDataDirectoryImport;
    l.delayEntry = l.pe.dataDirectory + kDataDirectoryDelayImport;
    l.descriptors = quint32(image.size());
    // The extra descriptor stays zero and ends the table; it is reserved even when there are no
    // ordinary imports.
    l.delayDescriptors = l.descriptors + quint32(kImportDescriptorSize) * (ordinary + 1);
    quint32 at = l.delayDescriptors + quint32(kDelayDescriptorSize) * (delayed + 1);
    l.firstLookupTable = at;
    // Lookup tables first, then the strings they point at.
    QList<quint32> tables;
    for (const ImportedDllRecipe &dll : recipe.dlls) {
        tables << at;
        // One thunk more than there are imports, left zero as the terminator: two names and one
        // ordinal take 4 * 8 = 32 bytes in PE32+.
        at += thunk * quint32(dll.names.size() + dll.ordinals.size() + 1);
    }
    image.resize(int(at), '\0');
    // Returns the offset of the string's first byte. Padding to an even size makes the next entry
    // start on an even offset, as hint/name entries should. It hands out offsets, not pointers,
    // since appending may move the image's data.
    const auto addString = [&](const QByteArray &bytes) {
        const quint32 offset = quint32(image.size());
        image += bytes + '\0';
        if (image.size() % 2)
            image += '\0';
        return offset;
    };
    const auto putThunk = [&](quint32 offset, quint64 value) {
        if (recipe.pe32Plus) {
            putU32(image, offset, quint32(value));
            putU32(image, offset + 4, quint32(value >> 32));
        } else {
            putU32(image, offset, quint32(value));
        }
    };
    // The top bit of a thunk marks an import by ordinal: bit 63 in PE32+, bit 31 in PE32, where
    // ordinal 7 becomes 0x80000007.
    const quint64 ordinalFlag = quint64(1) << (thunk * 8 - 1);
    const quint32 delayBase = recipe.delayAddresses ? kImageBase : 0;
    int ordinaryIndex = 0, delayIndex = 0;
    for (int d = 0; d < recipe.dlls.size(); ++d) {
        const ImportedDllRecipe &dll = recipe.dlls[d];
        quint32 slot = tables[d];
        for (int i = 0; i < dll.names.size(); ++i, slot += thunk) {
            QByteArray entry(2, '\0');
            putU16(entry, 0, quint16(i));
            // The thunk points at the two-byte hint, with the name right behind it.
            const quint32 offset = addString(entry + dll.names[i]);
            putThunk(slot, l.pe.rvaOf(offset));
        }
        for (quint16 ordinal : dll.ordinals) {
            putThunk(slot, ordinalFlag | ordinal);
            slot += thunk;
        }
        const quint32 name = l.pe.rvaOf(addString(dll.name));
        const quint32 table = l.pe.rvaOf(tables[d]);
        if (dll.delayLoad) {
            const quint32 p = l.delayDescriptors + quint32(kDelayDescriptorSize) * delayIndex++;
            putU32(image, p + kDelayAttributes, recipe.delayAddresses ? 0 : kDelayRvaBased);
            putU32(image, p + kDelayDllName, delayBase + name);
            // The address table and the name table are one and the same here.
            putU32(image, p + kDelayImportAddressTable, delayBase + table);
            putU32(image, p + kDelayImportNameTable, delayBase + table);
        } else {
            const quint32 p = l.descriptors + quint32(kImportDescriptorSize) * ordinaryIndex++;
            // With the lookup table left out, only FirstThunk leads to the imports.
            putU32(image, p + kImportOriginalFirstThunk, recipe.lookupTables ? table : 0);
            putU32(image, p + kImportName, name);
            putU32(image, p + kImportFirstThunk, table);
        }
    }
    if (ordinary) {
        putU32(image, l.importEntry, l.pe.rvaOf(l.descriptors));
        putU32(image, l.importEntry + 4, quint32(kImportDescriptorSize) * (ordinary + 1));
    }
    if (delayed) {
        putU32(image, l.delayEntry, l.pe.rvaOf(l.delayDescriptors));
        putU32(image, l.delayEntry + 4, quint32(kDelayDescriptorSize) * (delayed + 1));
    }
    // The image base must equal the one added to the delay-load fields, so that subtracting it
    // gives back the RVAs. Only the low 32 bits are written; in PE32+ the upper half is already
    // zero.
    if (recipe.delayAddresses) {
        const quint32 field =
            l.pe.optionalHeader + quint32(recipe.pe32Plus ? kPe32PlusImageBase : kPe32ImageBase);
        putU32(image, field, kImageBase);
    }
    growSection(image, l.pe);
    if (out)
        *out = l;
    return image;
}
