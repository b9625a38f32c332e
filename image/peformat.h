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
inline constexpr quint64 kOptionalSectionAlignment = 32;
inline constexpr quint64 kOptionalFileAlignment = 36;
inline constexpr quint64 kOptionalSizeOfImage = 56;
inline constexpr quint64 kOptionalSizeOfHeaders = 60;
inline constexpr quint64 kOptionalSubsystem = 68;
inline constexpr quint64 kPe32NumberOfRvaAndSizes = 92;
inline constexpr quint64 kPe32DataDirectory = 96;
inline constexpr quint64 kPe32PlusNumberOfRvaAndSizes = 108;
inline constexpr quint64 kPe32PlusDataDirectory = 112;
inline constexpr quint64 kDataDirectoryEntrySize = 8;                      // VirtualAddress, Size
inline constexpr quint64 kDataDirectoryExport = 0;                         // the first entry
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

} // namespace pe
