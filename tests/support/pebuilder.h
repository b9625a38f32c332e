#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>

#include <optional>

// A version resource: VS_VERSIONINFO with VS_FIXEDFILEINFO and no children, in a tree of
// three levels (RT_VERSION, name 1, language 0x409) whose root has a named type and
// typesBefore ID types before RT_VERSION, each leading outside the file.
struct VersionRecipe
{
    quint32 fileMs = 0, fileLs = 0, productMs = 0, productLs = 0;
    quint32 typesBefore = 1;
};

// Writes small PE32 and PE32+ images with a chosen export table, one section holding it.
// Tests patch the result (see PeLayout) to make the faults they need.
struct PeRecipe
{
    bool pe32Plus = false;
    quint32 base = 1;
    QList<quint32> functions;                // function table; 0 is an empty slot
    QList<QPair<QByteArray, quint16>> names; // name table order: name, function index
    // Function index and target ("DLL.name"): the slot points at the target, which the
    // builder writes inside the export directory, so the export is a forwarder.
    QList<QPair<quint16, QByteArray>> forwarders;
    quint16 characteristics = 0x2102; // executable, 32-bit machine, DLL
    bool exportDirectory = true;      // false: data directory entry 0 stays 0
    int extraSections = 0;            // empty sections after the export section
    quint32 padding = 0;              // zero bytes before the export section, a multiple of 0x200
    quint16 dllCharacteristics = 0;
    quint16 subsystem = 2; // Windows GUI
    quint16 subsystemMajor = 0, subsystemMinor = 0;
    std::optional<VersionRecipe> version; // after the export table, in its section
};
// Data-driven suites take recipes as rows.
Q_DECLARE_METATYPE(PeRecipe)

// File offsets of what tests patch.
struct PeLayout
{
    quint32 nt = 0; // "PE\0\0"
    quint32 coffHeader = 0;
    quint32 optionalHeader = 0;
    quint32 numberOfRvaAndSizes = 0;
    quint32 dataDirectory = 0;
    quint32 exportEntry = 0; // DataDirectory[0]
    quint32 sectionTable = 0;
    quint32 sectionData = 0; // where the export section's bytes start in the file
    quint32 exportDirectory = 0;
    quint32 functions = 0;
    quint32 names = 0;
    quint32 ordinals = 0;
    quint32 strings = 0; // the first name's bytes
    // The version resource's tree, when the recipe has one: the data directory entry, each
    // directory and the entry the walk takes from it, the data entry, VS_VERSIONINFO.
    quint32 resourceEntry = 0; // DataDirectory[2]
    quint32 resourceRoot = 0, versionTypeEntry = 0;
    quint32 nameDirectory = 0, nameEntry = 0;
    quint32 languageDirectory = 0, languageEntry = 0;
    quint32 dataEntry = 0, versionInfo = 0; // versionInfo's 92 bytes end the file
    quint32 rvaOf(quint32 offset) const { return offset - sectionData + kSectionRva; }
    static constexpr quint32 kSectionRva = 0x1000;
};

QByteArray buildPe(const PeRecipe &recipe, PeLayout *layout = nullptr);

// An image whose count name RVAs all point at one name, with one function slot: the
// crafted table that makes a reader copy one long name many times.
QByteArray aliasedNameImage(quint32 count, const QByteArray &name);
// The worst case of the name-byte limit: kLongNameAliases RVAs of one 60,000-byte name that
// ends in last, a 1.2 MB image.
inline constexpr quint32 kLongNameAliases = 200000;
QByteArray craftedLongName(char last);
// Makes the export section reach the end of the file again after a test grew it.
void growSection(QByteArray &image, const PeLayout &layout);

void putU16(QByteArray &image, quint32 offset, quint16 value);
void putU32(QByteArray &image, quint32 offset, quint32 value);

// Named exports, one function each, in the given order.
PeRecipe namedExports(const QList<QByteArray> &names, bool pe32Plus = false,
                      quint16 characteristics = PeRecipe().characteristics);
// Any export table: the function table, and the name table as (name, function index).
PeRecipe exportTable(quint32 base, QList<quint32> functions,
                     QList<QPair<QByteArray, quint16>> names = {}, bool pe32Plus = false);
