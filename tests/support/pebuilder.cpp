/*
 * Builds small PE images in memory for tests. buildPe fixes all file offsets in a PeLayout first,
 * then gathers the strings, whose places give the name and forwarder RVAs, and only then allocates
 * a zeroed image and writes the fields into it. versionTree adds the resource offsets to the same
 * layout and needs sectionData set by then, since rvaOf counts from it. The caller can patch the
 * result through putU16 and putU32 at the layout's offsets, and calls growSection once the file
 * has grown.
 */
#include "tests/support/pebuilder.h"

#include "image/peformat.h"

#include <QtEndian>

using namespace pe;

// Overwrites two bytes in place, little-endian on whatever host. The image must already reach
// offset + 2, since nothing here grows it.
void putU16(QByteArray &image, quint32 offset, quint16 value)
{
    qToLittleEndian(value, image.data() + offset);
}

// As putU16 for four bytes: the image must reach offset + 4.
void putU32(QByteArray &image, quint32 offset, quint32 value)
{
    qToLittleEndian(value, image.data() + offset);
}

// Where named exports' functions lie: past any export section the builder writes, so that
// none of them reads as a forwarder.
constexpr quint32 kCodeRva = 0x40000000;

// Name i gets function slot i, at kCodeRva + 0x10 * i: the third name takes slot 2 at 0x40000020
// and, with the default base of 1, ordinal 3. The index is 16 bits wide, so more than 65,536 names
// would wrap.
PeRecipe namedExports(const QList<QByteArray> &names, bool pe32Plus, quint16 characteristics)
{
    PeRecipe recipe;
    recipe.pe32Plus = pe32Plus;
    recipe.characteristics = characteristics;
    for (int i = 0; i < names.size(); ++i) {
        recipe.functions << kCodeRva + 0x10 * quint32(i);
        recipe.names << qMakePair(names[i], quint16(i));
    }
    return recipe;
}

// Takes the tables as given, so that two names may share a slot and a slot may have no name. An
// RVA inside the export directory's range reads as a forwarder, not as code.
PeRecipe exportTable(quint32 base, QList<quint32> functions,
                     QList<QPair<QByteArray, quint16>> names, bool pe32Plus)
{
    PeRecipe recipe;
    recipe.base = base;
    recipe.functions = std::move(functions);
    recipe.names = std::move(names);
    recipe.pe32Plus = pe32Plus;
    return recipe;
}

namespace {

// The version resource's tree at the first 4-byte boundary from start, its offsets in l.
QByteArray versionTree(const VersionRecipe &version, quint32 start, PeLayout *l)
{
    // Rounds up to a multiple of four: 0x23d becomes 0x240, and 0x240 stays. The bytes skipped
    // remain zero in the image.
    l->resourceRoot = (start + 3) & ~3u;
    // The named type, the typesBefore fillers and RT_VERSION: three entries for the default
    // typesBefore of 1.
    const quint32 rootEntries = 1 + version.typesBefore + 1;
    const quint32 name = quint32(kResourceDirectorySize + kResourceEntrySize * rootEntries);
    // A 2-byte count and three 2-byte units make 8 bytes, which keeps the directory after it
    // aligned to four.
    const quint32 nameDirectory = name + 8; // "MUI" as a counted UTF-16 string
    const quint32 languageDirectory =
        nameDirectory + quint32(kResourceDirectorySize + kResourceEntrySize);
    const quint32 dataEntry =
        languageDirectory + quint32(kResourceDirectorySize + kResourceEntrySize);
    const quint32 info = dataEntry + quint32(kResourceDataEntrySize);
    const quint32 infoSize = quint32(kVersionInfoFixed + kFixedFileInfoSize);
    // Offsets within tree count from the resource root, as directory entries need them; the
    // layout's are file offsets and have resourceRoot added.
    QByteArray tree(int(info + infoSize), '\0');
    // Returns the offset of the directory's first entry, where the caller goes on writing.
    const auto directory = [&](quint32 at, quint16 named, quint16 ids) {
        putU16(tree, at + kResourceNumberOfNamedEntries, named);
        putU16(tree, at + kResourceNumberOfIdEntries, ids);
        return at + quint32(kResourceDirectorySize);
    };
    const auto entry = [&](quint32 at, quint32 id, quint32 target) {
        putU32(tree, at + kResourceEntryName, id);
        putU32(tree, at + kResourceEntryOffset, target);
    };
    // A directory far past the end of the tree, so a reader that follows a wrong entry lands
    // outside the file instead of finding a version.
    constexpr quint32 kOutside = kResourceIsDirectory | 0x7ffffff0;
    // The format wants named entries before those with IDs, hence the string-named type in the
    // first slot.
    quint32 at = directory(0, 1, quint16(version.typesBefore + 1));
    entry(at, kResourceNameIsString | name, kOutside);
    // The count is in UTF-16 units, not bytes, and no terminator follows. The length 6 below is
    // needed because the literal holds zeros.
    putU16(tree, name, 3);
    tree.replace(int(name + 2), 6, QByteArray("M\0U\0I\0", 6));
    // The offset moves on before each write, since the named type already took the first slot.
    for (quint32 i = 0; i < version.typesBefore; ++i)
        entry(at += quint32(kResourceEntrySize), 3, kOutside); // RT_ICON
    entry(at += quint32(kResourceEntrySize), kResourceTypeVersion,
          kResourceIsDirectory | nameDirectory);
    l->versionTypeEntry = l->resourceRoot + at;
    l->nameDirectory = l->resourceRoot + nameDirectory;
    l->nameEntry = l->resourceRoot + directory(nameDirectory, 0, 1);
    // entry takes offsets within the tree, so the root is subtracted from the file offset again.
    entry(l->nameEntry - l->resourceRoot, 1, kResourceIsDirectory | languageDirectory);
    l->languageDirectory = l->resourceRoot + languageDirectory;
    l->languageEntry = l->resourceRoot + directory(languageDirectory, 0, 1);
    // Without the directory bit the target is a leaf: the data entry.
    entry(l->languageEntry - l->resourceRoot, 0x409, dataEntry);
    l->dataEntry = l->resourceRoot + dataEntry;
    l->versionInfo = l->resourceRoot + info;
    // The data entry holds an RVA, unlike the directory entries, whose targets count from the
    // root.
    putU32(tree, dataEntry + kResourceDataRva, l->rvaOf(l->versionInfo));
    putU32(tree, dataEntry + kResourceDataSize, infoSize);
    putU16(tree, info + kVersionInfoLength, quint16(infoSize));
    putU16(tree, info + kVersionInfoValueLength, quint16(kFixedFileInfoSize));
    for (quint32 i = 0; i < sizeof kVersionInfoKeyText; ++i)
        putU16(tree, info + quint32(kVersionInfoKey) + 2 * i, quint8(kVersionInfoKeyText[i]));
    const quint32 fixed = info + quint32(kVersionInfoFixed);
    putU32(tree, fixed + kFixedSignature, kFixedSignatureValue);
    putU32(tree, fixed + kFixedFileVersionMs, version.fileMs);
    putU32(tree, fixed + kFixedFileVersionLs, version.fileLs);
    putU32(tree, fixed + kFixedProductVersionMs, version.productMs);
    putU32(tree, fixed + kFixedProductVersionLs, version.productLs);
    return tree;
}

} // namespace

// The section holds, in order, the export directory, the function table, the name RVAs, the name
// ordinals, the strings and the version tree if asked for. A forwarder's function index must lie
// within recipe.functions, because its slot is overwritten.
QByteArray buildPe(const PeRecipe &recipe, PeLayout *out)
{
    PeLayout l;
    // Room for the fixed fields and 16 data directories of 8 bytes: 112 + 128 for PE32+, 96 + 128
    // for PE32.
    const quint32 optionalSize = recipe.pe32Plus ? 0xf0 : 0xe0;
    const int sections = 1 + recipe.extraSections;
    l.nt = 0x40;
    l.coffHeader = l.nt + kNtCoffHeader;
    l.optionalHeader = l.nt + kNtOptionalHeader;
    l.numberOfRvaAndSizes = l.optionalHeader + (recipe.pe32Plus ? kPe32PlusNumberOfRvaAndSizes
                                                                : kPe32NumberOfRvaAndSizes);
    l.dataDirectory =
        l.optionalHeader + (recipe.pe32Plus ? kPe32PlusDataDirectory : kPe32DataDirectory);
    l.exportEntry = l.dataDirectory + kDataDirectoryExport;
    l.sectionTable = l.optionalHeader + optionalSize;
    // Rounds the headers up to the file alignment: for PE32+ with one section, 0x148 + 40 = 0x170
    // becomes 0x200.
    const quint32 headers = (l.sectionTable + kSectionHeaderSize * sections + 0x1ff) & ~0x1ffu;
    l.sectionData = headers + recipe.padding;
    l.exportDirectory = l.sectionData;
    // The tables lie back to back. With section data at 0x200 and two functions under two names,
    // functions start at 0x228, names at 0x230, ordinals at 0x238 and strings at 0x23c.
    l.functions = l.exportDirectory + kExportDirectorySize;
    l.names = l.functions + 4 * quint32(recipe.functions.size());
    l.ordinals = l.names + 4 * quint32(recipe.names.size());
    l.strings = l.ordinals + 2 * quint32(recipe.names.size());

    QByteArray strings;
    QList<quint32> nameRvas;
    for (const auto &name : recipe.names) {
        // Taken before the name is appended, so it is the place where the name will start.
        nameRvas << l.rvaOf(l.strings + quint32(strings.size()));
        strings += name.first + '\0';
    }
    QList<quint32> functions = recipe.functions;
    // The slot points at its target string, which lies within the range the export entry gives;
    // that is what makes it a forwarder.
    for (const auto &[function, target] : recipe.forwarders) {
        functions[function] = l.rvaOf(l.strings + quint32(strings.size()));
        strings += target + '\0';
    }
    const quint32 dllName = l.rvaOf(l.strings + quint32(strings.size()));
    strings += QByteArray("built.dll") + '\0';
    const quint32 stringsEnd = l.strings + quint32(strings.size());
    const QByteArray resources = recipe.version ? versionTree(*recipe.version, stringsEnd, &l) : "";
    const quint32 dataSize =
        (resources.isEmpty() ? stringsEnd : l.resourceRoot + quint32(resources.size())) -
        l.sectionData;

    // Zero-filled, so each field not written below reads as 0.
    QByteArray image(int(l.sectionData + dataSize), '\0');
    putU16(image, kDosMagic, kDosMagicValue);
    putU32(image, kDosLfanew, l.nt);
    putU32(image, l.nt, kNtSignatureValue);
    putU16(image, l.coffHeader + kCoffMachine, recipe.pe32Plus ? 0x8664 : 0x14c);
    putU16(image, l.coffHeader + kCoffNumberOfSections, quint16(sections));
    putU16(image, l.coffHeader + kCoffSizeOfOptionalHeader, quint16(optionalSize));
    putU16(image, l.coffHeader + kCoffCharacteristics, recipe.characteristics);
    putU16(image, l.optionalHeader + kOptionalMagic, recipe.pe32Plus ? kPe32PlusMagic : kPe32Magic);
    putU32(image, l.optionalHeader + kOptionalSectionAlignment, 0x1000);
    putU32(image, l.optionalHeader + kOptionalFileAlignment, 0x200);
    // One 0x1000 step for the headers and one for each section: 0x3000 for two sections.
    putU32(image, l.optionalHeader + kOptionalSizeOfImage, 0x1000 * (1 + quint32(sections)));
    putU32(image, l.optionalHeader + kOptionalSizeOfHeaders, headers);
    putU16(image, l.optionalHeader + kOptionalSubsystem, recipe.subsystem);
    putU16(image, l.optionalHeader + kOptionalMajorSubsystemVersion, recipe.subsystemMajor);
    putU16(image, l.optionalHeader + kOptionalMinorSubsystemVersion, recipe.subsystemMinor);
    putU16(image, l.optionalHeader + kOptionalDllCharacteristics, recipe.dllCharacteristics);
    putU32(image, l.numberOfRvaAndSizes, 16);
    if (recipe.exportDirectory) {
        // The size covers the whole section, strings included, as forwarders need.
        putU32(image, l.exportEntry, PeLayout::kSectionRva);
        putU32(image, l.exportEntry + 4, dataSize);
    }
    for (int i = 0; i < sections; ++i) {
        const quint32 h = l.sectionTable + kSectionHeaderSize * quint32(i);
        image.replace(int(h + kSectionName), 8,
                      QByteArray(i == 0 ? ".edata\0\0" : ".empty\0\0", 8));
        putU32(image, h + kSectionVirtualSize, i == 0 ? dataSize : 0);
        putU32(image, h + kSectionVirtualAddress, PeLayout::kSectionRva * (1 + quint32(i)));
        putU32(image, h + kSectionSizeOfRawData, i == 0 ? dataSize : 0);
        putU32(image, h + kSectionPointerToRawData, i == 0 ? l.sectionData : 0);
        putU32(image, h + kSectionCharacteristics, 0x40000040); // initialised data, readable
    }
    // Written even when the recipe asks for no export directory; then only the data directory
    // entry stays 0.
    const quint32 d = l.exportDirectory;
    putU32(image, d + kExportName, dllName);
    putU32(image, d + kExportBase, recipe.base);
    putU32(image, d + kExportNumberOfFunctions, quint32(recipe.functions.size()));
    putU32(image, d + kExportNumberOfNames, quint32(recipe.names.size()));
    putU32(image, d + kExportAddressOfFunctions, l.rvaOf(l.functions));
    putU32(image, d + kExportAddressOfNames, l.rvaOf(l.names));
    putU32(image, d + kExportAddressOfNameOrdinals, l.rvaOf(l.ordinals));
    for (int i = 0; i < functions.size(); ++i)
        putU32(image, l.functions + 4 * quint32(i), functions[i]);
    for (int i = 0; i < recipe.names.size(); ++i) {
        putU32(image, l.names + 4 * quint32(i), nameRvas[i]);
        putU16(image, l.ordinals + 2 * quint32(i), recipe.names[i].second);
    }
    image.replace(int(l.strings), strings.size(), strings);
    // Set without a version resource too, so that tests can patch the empty entry.
    l.resourceEntry = l.dataDirectory + kDataDirectoryResource;
    if (!resources.isEmpty()) {
        image.replace(int(l.resourceRoot), resources.size(), resources);
        putU32(image, l.resourceEntry, l.rvaOf(l.resourceRoot));
        putU32(image, l.resourceEntry + 4, quint32(resources.size()));
    }
    if (out)
        *out = l;
    return image;
}

// Sets only the first section's two sizes, from sectionData to the present end of the file. The
// export entry keeps the size it was built with.
void growSection(QByteArray &image, const PeLayout &l)
{
    const quint32 size = quint32(image.size()) - l.sectionData;
    putU32(image, l.sectionTable + kSectionVirtualSize, size);
    putU32(image, l.sectionTable + kSectionSizeOfRawData, size);
}

// Keeps a one-export image up to its name table and writes the rest anew. For a count of 3, the
// ordinals start 12 bytes after the names and the one string 18 bytes after them.
QByteArray aliasedNameImage(quint32 count, const QByteArray &name)
{
    PeLayout l;
    QByteArray bytes = buildPe(namedExports({name}), &l);
    bytes.truncate(int(l.names));
    const quint32 ordinals = l.names + 4 * count;
    const quint32 nameAt = ordinals + 2 * count;
    bytes.resize(int(nameAt));
    for (quint32 i = 0; i < count; ++i)
        putU32(bytes, l.names + 4 * i, l.rvaOf(nameAt));
    // The ordinals are all 0, the only function slot. They are filled by hand because resize
    // leaves new bytes unset.
    std::fill(bytes.begin() + int(ordinals), bytes.end(), '\0');
    bytes += name + '\0';
    // AddressOfNames still holds, since the name table has not moved; the ordinals have.
    putU32(bytes, l.exportDirectory + kExportNumberOfNames, count);
    putU32(bytes, l.exportDirectory + kExportAddressOfNameOrdinals, l.rvaOf(ordinals));
    // Comes after the last append, or the section would end before the new tables.
    growSection(bytes, l);
    return bytes;
}

// A mangled nested name of exactly 60,000 bytes: repeated past that size, cut to 59,999, then last
// added.
QByteArray craftedLongName(char last)
{
    QByteArray name = "_ZN7tolvane";
    while (name.size() < 60000)
        name += "6detail5Widget";
    name.truncate(60000 - 1);
    return name + last;
}
