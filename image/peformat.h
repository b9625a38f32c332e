#pragma once

#include <QtGlobal>

// The PE format's fields that Tolvane reads or tests write, by name: byte offsets from the
// start of the structure each group names, and the values checked there.
namespace pe {

// DOS header, at the start of the file.
inline constexpr quint64 kDosMagic = 0;     // "MZ"
inline constexpr quint64 kDosLfanew = 0x3c; // file offset of the NT headers
inline constexpr quint16 kDosMagicValue = 0x5a4d;

// NT headers: the signature, then the COFF file header, then the optional header.
inline constexpr quint32 kNtSignatureValue = 0x4550; // "PE\0\0"
inline constexpr quint64 kNtCoffHeader = 4;
inline constexpr quint64 kCoffHeaderSize = 20;
inline constexpr quint64 kNtOptionalHeader = kNtCoffHeader + kCoffHeaderSize;

// COFF file header.
inline constexpr quint64 kCoffMachine = 0;
inline constexpr quint64 kCoffNumberOfSections = 2;
inline constexpr quint64 kCoffSizeOfOptionalHeader = 16;
inline constexpr quint64 kCoffCharacteristics = 18;

// Optional header; the fields after the magic that differ between PE32 and PE32+ come
// in pairs.
inline constexpr quint64 kOptionalMagic = 0;
inline constexpr quint16 kPe32Magic = 0x10b;
inline constexpr quint16 kPe32PlusMagic = 0x20b;
inline constexpr quint64 kPe32ImageBase = 28;     // 32 bits
inline constexpr quint64 kPe32PlusImageBase = 24; // 64 bits
inline constexpr quint64 kOptionalSectionAlignment = 32;
inline constexpr quint64 kOptionalFileAlignment = 36;
inline constexpr quint64 kOptionalMajorSubsystemVersion = 48;
inline constexpr quint64 kOptionalMinorSubsystemVersion = 50;
inline constexpr quint64 kOptionalSizeOfImage = 56;
inline constexpr quint64 kOptionalSizeOfHeaders = 60;
inline constexpr quint64 kOptionalSubsystem = 68;
inline constexpr quint64 kOptionalDllCharacteristics = 70;
inline constexpr quint64 kPe32NumberOfRvaAndSizes = 92;
inline constexpr quint64 kPe32DataDirectory = 96;
inline constexpr quint64 kPe32PlusNumberOfRvaAndSizes = 108;
inline constexpr quint64 kPe32PlusDataDirectory = 112;
inline constexpr quint64 kDataDirectoryEntrySize = 8; // VirtualAddress, Size
inline constexpr quint64 kDataDirectoryExport = 0;    // the first entry
inline constexpr quint64 kDataDirectoryImport = 1 * kDataDirectoryEntrySize;
inline constexpr quint64 kDataDirectoryResource = 2 * kDataDirectoryEntrySize;
inline constexpr quint64 kDataDirectoryDelayImport = 13 * kDataDirectoryEntrySize;
inline constexpr quint64 kDataDirectoryClr = 14 * kDataDirectoryEntrySize; // .NET's header

// Section header.
inline constexpr quint64 kSectionHeaderSize = 40;
inline constexpr quint64 kSectionName = 0;
inline constexpr quint64 kSectionVirtualSize = 8;
inline constexpr quint64 kSectionVirtualAddress = 12;
inline constexpr quint64 kSectionSizeOfRawData = 16;
inline constexpr quint64 kSectionPointerToRawData = 20;
inline constexpr quint64 kSectionCharacteristics = 36;
inline constexpr quint32 kSectionMemExecute = 0x20000000;

// Export directory.
inline constexpr quint64 kExportDirectorySize = 40;
inline constexpr quint64 kExportName = 12;
inline constexpr quint64 kExportBase = 16;
inline constexpr quint64 kExportNumberOfFunctions = 20;
inline constexpr quint64 kExportNumberOfNames = 24;
inline constexpr quint64 kExportAddressOfFunctions = 28;
inline constexpr quint64 kExportAddressOfNames = 32;
inline constexpr quint64 kExportAddressOfNameOrdinals = 36;

// Import descriptor, one a DLL, the array ending at one whose Name or FirstThunk is 0.
inline constexpr quint64 kImportDescriptorSize = 20;
inline constexpr quint64 kImportOriginalFirstThunk = 0; // the lookup table; 0 in old images
inline constexpr quint64 kImportName = 12;
inline constexpr quint64 kImportFirstThunk = 16; // the address table, a copy of the lookup table

// Delay-load descriptor, one a DLL, the array ending at one whose DllName is 0.
inline constexpr quint64 kDelayDescriptorSize = 32;
inline constexpr quint64 kDelayAttributes = 0; // bit 0: the fields are RVAs, else addresses
inline constexpr quint64 kDelayDllName = 4;
inline constexpr quint64 kDelayImportAddressTable = 12;
inline constexpr quint64 kDelayImportNameTable = 16;
inline constexpr quint32 kDelayRvaBased = 1;

// A lookup-table entry (32 bits in PE32, 64 in PE32+): by ordinal when the top bit is set,
// its low 16 bits the ordinal; otherwise the RVA of a hint (16 bits) and a name.
inline constexpr quint64 kImportByNameHint = 0;
inline constexpr quint64 kImportByNameName = 2;

// DllCharacteristics bits that harden an image.
inline constexpr quint16 kDllHighEntropyVa = 0x20; // PE32+ only
inline constexpr quint16 kDllDynamicBase = 0x40;
inline constexpr quint16 kDllForceIntegrity = 0x80;
inline constexpr quint16 kDllNxCompatible = 0x100;
inline constexpr quint16 kDllControlFlowGuard = 0x4000;

// Resource directory: a header, then its entries, those with names before those with IDs.
// An entry leads to another directory or, at the tree's last level, to a data entry; offsets
// in entries count from the root directory, the data entry's own is an RVA.
inline constexpr quint64 kResourceDirectorySize = 16;
inline constexpr quint64 kResourceNumberOfNamedEntries = 12;
inline constexpr quint64 kResourceNumberOfIdEntries = 14;
inline constexpr quint64 kResourceEntrySize = 8;
inline constexpr quint64 kResourceEntryName =
    0; // an ID, or a name's offset when the top bit is set
inline constexpr quint64 kResourceEntryOffset = 4; // a directory's when the top bit is set
inline constexpr quint32 kResourceNameIsString = 0x80000000;
inline constexpr quint32 kResourceIsDirectory = 0x80000000;
inline constexpr quint64 kResourceDataEntrySize = 16;
inline constexpr quint64 kResourceDataRva = 0;
inline constexpr quint64 kResourceDataSize = 4;
inline constexpr quint32 kResourceTypeVersion = 16; // RT_VERSION

// VS_VERSIONINFO, the version resource: three 16-bit fields, the UTF-16 key
// "VS_VERSION_INFO" with its NUL, padding to 32 bits, then VS_FIXEDFILEINFO.
inline constexpr quint64 kVersionInfoLength = 0;
inline constexpr quint64 kVersionInfoValueLength = 2;
inline constexpr quint64 kVersionInfoKey = 6;
inline constexpr char kVersionInfoKeyText[] = "VS_VERSION_INFO";
inline constexpr quint64 kVersionInfoFixed = 40;

// VS_FIXEDFILEINFO.
inline constexpr quint64 kFixedFileInfoSize = 52;
inline constexpr quint64 kFixedSignature = 0;
inline constexpr quint64 kFixedFileVersionMs = 8;
inline constexpr quint64 kFixedFileVersionLs = 12;
inline constexpr quint64 kFixedProductVersionMs = 16;
inline constexpr quint64 kFixedProductVersionLs = 20;
inline constexpr quint32 kFixedSignatureValue = 0xfeef04bd;

} // namespace pe
