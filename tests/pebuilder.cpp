/*
 * Builds a small PE image in memory from a recipe: headers first, then one section holding the
 * export directory, its tables and their strings. buildPe works out the file offsets in a
 * PeLayout, collects the strings, and only then allocates the zero-filled image, because its size
 * depends on them. Fields it does not write therefore stay zero. Tests can patch the result
 * through the same put helpers, using the offsets handed back in the layout.
 */
#include "pebuilder.h"

#include <QtEndian>

// Overwrites bytes that already exist: the image is not grown and the offset is not checked, so
// offset + 2 must lie within it.
void putU16(QByteArray &image, quint32 offset, quint16 value)
{
    qToLittleEndian(value, image.data() + offset);
}

void putU32(QByteArray &image, quint32 offset, quint32 value)
{
    qToLittleEndian(value, image.data() + offset);
}

PeRecipe namedExports(const QList<QByteArray> &names, bool pe32Plus)
{
    PeRecipe recipe;
    recipe.pe32Plus = pe32Plus;
    for (int i = 0; i < names.size(); ++i) {
        recipe.functions << 0x2000 + 0x10 * quint32(i);
        // Name i refers to function slot i, and the names keep the order passed in, so a caller
        // that wants a sorted name table must pass them sorted.
        recipe.names << qMakePair(names[i], quint16(i));
    }
    return recipe;
}

QByteArray buildPe(const PeRecipe &recipe, PeLayout *out)
{
    PeLayout l;
    // The fixed fields and 16 data directory entries of 8 bytes: 112 + 128 = 0xf0 for PE32+, 96 +
    // 128 = 0xe0 for PE32.
    const quint32 optionalSize = recipe.pe32Plus ? 0xf0 : 0xe0;
    const int sections = 1 + recipe.extraSections;
    l.nt = 0x40;
    l.optionalHeader = l.nt + 24;
    l.numberOfRvaAndSizes = l.optionalHeader + (recipe.pe32Plus ? 108 : 92);
    l.exportEntry = l.optionalHeader + (recipe.pe32Plus ? 112 : 96);
    l.sectionTable = l.optionalHeader + optionalSize;
    // Rounds the end of the headers up to the file alignment of 0x200. With PE32+ and one section
    // the headers end at 328 + 40 = 368, which gives 512; five sections end at 528, which gives
    // 1024.
    l.sectionData = (l.sectionTable + 40 * sections + 0x1ff) & ~0x1ffu;
    l.exportDirectory = l.sectionData;
    l.functions = l.exportDirectory + 40;
    l.names = l.functions + 4 * quint32(recipe.functions.size());
    l.ordinals = l.names + 4 * quint32(recipe.names.size());
    l.strings = l.ordinals + 2 * quint32(recipe.names.size());

    QByteArray strings;
    QList<quint32> nameRvas;
    for (const auto &name : recipe.names) {
        // The address is taken before the string is appended, so it is that of the string's first
        // byte.
        nameRvas << l.rvaOf(l.strings + quint32(strings.size()));
        strings += name.first + '\0';
    }
    const quint32 dllName = l.rvaOf(l.strings + quint32(strings.size()));
    strings += QByteArray("built.dll") + '\0';
    const quint32 dataSize = l.strings + quint32(strings.size()) - l.sectionData;

    QByteArray image(int(l.sectionData + dataSize), '\0');
    putU16(image, 0, 0x5a4d);
    putU32(image, 0x3c, l.nt);
    putU32(image, l.nt, 0x4550);
    putU16(image, l.nt + 4, recipe.pe32Plus ? 0x8664 : 0x14c);
    putU16(image, l.nt + 6, quint16(sections));
    putU16(image, l.nt + 20, quint16(optionalSize));
    putU16(image, l.nt + 22, recipe.characteristics);
    putU16(image, l.optionalHeader, recipe.pe32Plus ? 0x20b : 0x10b);
    putU32(image, l.optionalHeader + 32, 0x1000);                           // SectionAlignment
    putU32(image, l.optionalHeader + 36, 0x200);                            // FileAlignment
    putU32(image, l.optionalHeader + 56, 0x1000 * (1 + quint32(sections))); // SizeOfImage
    putU32(image, l.optionalHeader + 60, l.sectionData);                    // SizeOfHeaders
    putU16(image, l.optionalHeader + 68, 2);                                // Subsystem
    putU32(image, l.numberOfRvaAndSizes, 16);
    // Without this entry the image declares no exports, although the directory and its tables are
    // still written.
    if (recipe.exportDirectory) {
        putU32(image, l.exportEntry, PeLayout::kSectionRva);
        putU32(image, l.exportEntry + 4, dataSize);
    }
    for (int i = 0; i < sections; ++i) {
        const quint32 h = l.sectionTable + 40 * quint32(i);
        image.replace(int(h), 8, QByteArray(i == 0 ? ".edata\0\0" : ".empty\0\0", 8));
        putU32(image, h + 8, i == 0 ? dataSize : 0);                     // VirtualSize
        putU32(image, h + 12, PeLayout::kSectionRva * (1 + quint32(i))); // VirtualAddress
        putU32(image, h + 16, i == 0 ? dataSize : 0);                    // SizeOfRawData
        putU32(image, h + 20, i == 0 ? l.sectionData : 0);               // PointerToRawData
        putU32(image, h + 36, 0x40000040);
    }
    const quint32 d = l.exportDirectory;
    putU32(image, d + 12, dllName);
    putU32(image, d + 16, recipe.base);
    putU32(image, d + 20, quint32(recipe.functions.size()));
    putU32(image, d + 24, quint32(recipe.names.size()));
    putU32(image, d + 28, l.rvaOf(l.functions));
    putU32(image, d + 32, l.rvaOf(l.names));
    putU32(image, d + 36, l.rvaOf(l.ordinals));
    for (int i = 0; i < recipe.functions.size(); ++i)
        putU32(image, l.functions + 4 * quint32(i), recipe.functions[i]);
    for (int i = 0; i < recipe.names.size(); ++i) {
        putU32(image, l.names + 4 * quint32(i), nameRvas[i]);
        // An index into the function table, not an ordinal: with base 5, index 2 means ordinal 7.
        putU16(image, l.ordinals + 2 * quint32(i), recipe.names[i].second);
    }
    image.replace(int(l.strings), strings.size(), strings);
    if (out)
        *out = l;
    return image;
}
