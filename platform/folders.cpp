#include "platform/folders.h"

#include "platform/systemerror.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

struct Walk
{
    fs::path leaveOut;
    FolderFiles *found;

    void trouble(const QByteArray &relative, const QString &reason)
    {
        found->trouble.emplace_back(relative, reason);
    }

    // Walks dir, whose path relative to the root is relative ("" for the root itself); the
    // relative paths are built as the walk goes down, which costs less than working each out.
    void folder(const fs::path &dir, const QByteArray &relative)
    {
        const QByteArray prefix = relative.isEmpty() ? relative : relative + '/';
        const Outcome listed = listFolder(dir, [&](const FolderEntry &entry) {
            const QByteArray relativePath = prefix + entry.name;
            switch (entry.kind) {
            case FolderEntry::Unknown:
                // A link that leads nowhere is passed over; a file gone since is trouble
                // once it is read.
                if (entry.link)
                    ++found->skipped;
                else
                    trouble(relativePath, reasonOf(entry.error));
                return;
            case FolderEntry::Folder:
                if (entry.link)
                    ++found->skipped; // not followed, so no walk loops
                else
                    folder(entry.path, relativePath);
                return;
            case FolderEntry::Other:
                ++found->skipped; // a device, pipe or socket, or a link to one
                return;
            case FolderEntry::File:
                break;
            }
            std::error_code same;
            if (!leaveOut.empty() && fs::equivalent(entry.path, leaveOut, same))
                return;
            found->files.push_back({pathBytes(entry.path), relativePath});
        });
        if (!listed.ok())
            trouble(relative.isEmpty() ? QByteArray(".") : relative, listed.error);
    }
};

} // namespace

QString reasonOf(const std::error_code &error)
{
#ifndef _WIN32
    // error_code's message is strerror's, which pool threads must not call.
    if (error.category() == std::generic_category() || error.category() == std::system_category())
        return systemErrorText(error.value());
#endif
    return QString::fromLocal8Bit(error.message().c_str());
}

Outcome listFolder(const fs::path &folder, const std::function<void(const FolderEntry &)> &each)
{
    std::error_code error;
    fs::directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
        const fs::path &path = it->path();
        FolderEntry entry{path, pathBytes(path.filename()), false, FolderEntry::Other, {}};
        const auto kindOf = [](const fs::file_status &status) {
            return fs::is_regular_file(status) ? FolderEntry::File
                   : fs::is_directory(status)  ? FolderEntry::Folder
                                               : FolderEntry::Other;
        };
        // The type the listing gave, not a stat of each file: that costs a system call, and
        // fails in a folder that may be listed but not entered.
#ifdef _WIN32
        // No type in the listing here: one status, not one for each question.
        const fs::file_status own = it->symlink_status(entry.error);
        entry.link = !entry.error && fs::is_symlink(own);
        if (!entry.error && !entry.link)
            entry.kind = kindOf(own);
#else
        entry.link = it->is_symlink(entry.error);
        if (!entry.error && !entry.link && it->is_regular_file(entry.error))
            entry.kind = FolderEntry::File;
        else if (!entry.error && !entry.link && it->is_directory(entry.error))
            entry.kind = FolderEntry::Folder;
#endif
        if (!entry.error && entry.link)
            entry.kind = kindOf(fs::status(path, entry.error));
        if (entry.error)
            entry.kind = FolderEntry::Unknown;
        each(entry);
    }
    if (error)
        return {reasonOf(error)};
    return {};
}

namespace {

// A UTF-16 unit as Windows' upper-case table gives it: its simple upper case, taken only
// where lower-casing gives the unit back, so that the dotless i, the long s, the micro sign
// and the final sigma stay as they are, as the Kelvin sign does, being upper case already.
// QChar keeps a letter with special casing, such as U+1FB3, as it is, whose simple upper
// case is then its title case. Over the whole BMP this is the table that
// RtlUpcaseUnicodeChar gives under Wine.
char16_t upperUnit(char16_t unit)
{
    char32_t upper = QChar::toUpper(char32_t(unit));
    if (upper == unit)
        upper = QChar::toTitleCase(char32_t(unit));
    return upper != unit && upper <= 0xffff && QChar::toLower(upper) == unit ? char16_t(upper)
                                                                             : unit;
}

// A name beyond ASCII: unit by unit where it is UTF-8, else its own bytes.
QByteArray otherCaseKey(const QByteArray &name)
{
    QString text = QString::fromUtf8(name);
    if (text.toUtf8() != name)
        return name;
    for (QChar &unit : text)
        unit = QChar(upperUnit(unit.unicode()));
    return text.toUtf8();
}

} // namespace

QByteArray caseKey(const QByteArray &name)
{
    // Most names are ASCII: upper-cased as bytes in one pass, without a QString.
    QByteArray key(name.size(), Qt::Uninitialized);
    char *out = key.data();
    for (const char c : name) {
        if (uchar(c) >= 0x80)
            return otherCaseKey(name);
        *out++ = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    return key;
}

fs::path filesystemPath(const QByteArray &bytes)
{
#ifdef Q_OS_WIN
    return fs::u8path(bytes.toStdString());
#else
    return fs::path(bytes.toStdString());
#endif
}

QByteArray pathBytes(const fs::path &path)
{
#ifdef Q_OS_WIN
    const std::string text = path.generic_u8string();
#else
    const std::string text = path.generic_string();
#endif
    return QByteArray(text.data(), qsizetype(text.size()));
}

namespace {

// Where a path's file name begins: a backslash parts paths on Windows only, as elsewhere it
// is a character of names.
qsizetype lastSlash(const QByteArray &path)
{
#ifdef Q_OS_WIN
    return std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
#else
    return path.lastIndexOf('/');
#endif
}

} // namespace

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = lastSlash(path);
    return slash < 0 ? QByteArrayLiteral(".") : path.left(std::max(slash, qsizetype(1)));
}

QByteArray fileNameOfPath(const QByteArray &path)
{
    return path.sliced(lastSlash(path) + 1);
}

bool isFolder(const QByteArray &path)
{
    std::error_code error;
    return fs::is_directory(filesystemPath(path), error);
}

FolderFiles filesOf(const QByteArray &folder, const QByteArray &leaveOut)
{
    FolderFiles found;
    Walk walk;
    walk.found = &found;
    if (!leaveOut.isEmpty())
        walk.leaveOut = filesystemPath(leaveOut);
    walk.folder(filesystemPath(folder), QByteArray());
    std::sort(found.files.begin(), found.files.end(),
              [](const FoundFile &a, const FoundFile &b) { return a.relative < b.relative; });
    return found;
}
