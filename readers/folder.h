#pragma once

#include "model/moduleexports.h"
#include "platform/folders.h"

#include <functional>
#include <vector>

// A release on disk: every PE image among filesOf(folder), found by its content whatever
// its name, each a module under its relative path. An image without an export table is a
// module without exports. The files are read on the program's thread pool, each opened
// once, with its summary and digest too where summaries says so; progress, when given, is
// told of each file read, from the thread that read it.
using FolderProgress = std::function<void(size_t done, size_t total, const QByteArray &path)>;
ExportSource readFolder(const QByteArray &folder, const QByteArray &leaveOut = {},
                        const FolderProgress &progress = {},
                        ImageSummaries summaries = ImageSummaries::Skipped);
// Several folders read as readFolder reads one, walked side by side and their files read in
// one run over the pool, so that none waits for the last files of another; progress counts
// the files of all of them.
std::vector<ExportSource> readFolders(const std::vector<QByteArray> &folders,
                                      const QByteArray &leaveOut = {},
                                      const FolderProgress &progress = {},
                                      ImageSummaries summaries = ImageSummaries::Skipped);
