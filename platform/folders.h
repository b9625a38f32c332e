#pragma once

#include "platform/outcome.h"

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <functional>
#include <system_error>
#include <utility>
#include <vector>

// The regular files below a folder, as a release is walked: links to folders are not
// followed, so no walk loops; a link to a file is that file. Sorted by relative path;
// leaveOut names a file to pass over (the output file, which may lie in the tree). Names
// stay the file system's bytes.
struct FoundFile
{
    QByteArray path;     // as the file is opened: the folder's path, '/', relative
    QByteArray relative; // below the folder, '/' between the parts
};
struct FolderFiles
{
    std::vector<FoundFile> files;
    // What could not be walked, relative to the folder ("." for the folder itself), and why.
    std::vector<std::pair<QByteArray, QString>> trouble;
    quint64 skipped = 0; // links that lead nowhere or to a folder, devices, pipes, sockets
};
FolderFiles filesOf(const QByteArray &folder, const QByteArray &leaveOut = {});

// One entry of a folder, of the kind the folder's listing gives (d_type), asked of the file
// system only where the listing does not say and for a link's target.
struct FolderEntry
{
    const std::filesystem::path &path;
    QByteArray name; // the file system's bytes
    bool link = false;
    enum Kind { File, Folder, Other, Unknown } kind = Other; // of a link, its target's
    std::error_code error; // of Unknown: why the kind could not be learnt
};
// Lists one folder, every walk's one listing: each entry to each, in the listing's order.
// Says what stopped the listing, if anything; the entries before it were given.
Outcome listFolder(const std::filesystem::path &folder,
                   const std::function<void(const FolderEntry &)> &each);
// The system's words for an error, safe from any thread.
QString reasonOf(const std::error_code &error);

// The key under which two file or module names are one name, as Windows compares them: its
// upper-case table applied to each UTF-16 unit, not Unicode's case folding (so the Kelvin
// sign is no k, and a dotless i no i). ASCII names are upper-cased as bytes; a name that is
// not UTF-8 is its own key, byte for byte.
QByteArray caseKey(const QByteArray &name);

// A path's bytes as the file system takes them (UTF-8 on Windows), and back, with '/'
// between the parts; never through a lossy conversion.
std::filesystem::path filesystemPath(const QByteArray &bytes);
QByteArray pathBytes(const std::filesystem::path &path);

// The folder that holds the file at path, as the file is opened ("." for a bare name, "/"
// for one in the root); a backslash parts paths on Windows only.
QByteArray folderOf(const QByteArray &path);

// The file name at the end of path, past its folder (all of a bare name); a backslash parts
// paths on Windows only.
QByteArray fileNameOfPath(const QByteArray &path);

// Whether path names a folder (following links), so that it is read with readFolder.
bool isFolder(const QByteArray &path);
