#pragma once

#include "tests/support/pebuilder.h"

#include <QByteArray>
#include <QList>

// Writes small images with import and delay-load tables, after the export table that
// pebuilder writes (none unless asked for), all in its one section.
struct ImportedDllRecipe
{
    QByteArray name;
    QList<QByteArray> names; // imported by name; each hint is its index
    QList<quint16> ordinals; // imported by ordinal, after the names
    bool delayLoad = false;
};

struct ImportRecipe
{
    bool pe32Plus = true;
    QList<ImportedDllRecipe> dlls;
    PeRecipe exports = noExports();
    bool lookupTables = true;    // false: OriginalFirstThunk 0, as old linkers left it
    bool delayAddresses = false; // delay-load fields as addresses, as old linkers wrote them
    static PeRecipe noExports()
    {
        PeRecipe recipe;
        recipe.exportDirectory = false;
        return recipe;
    }
};

// File offsets of what tests patch.
struct ImportLayout
{
    PeLayout pe;
    quint32 importEntry = 0, delayEntry = 0; // data directory entries 1 and 13
    quint32 descriptors = 0, delayDescriptors = 0;
    quint32 firstLookupTable = 0;
};

QByteArray buildImportingPe(const ImportRecipe &recipe, ImportLayout *layout = nullptr);
