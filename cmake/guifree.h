// Forced into every file of the core targets. Each of Qt's Gui and Widgets headers includes
// its module's global header, whose include guard is poisoned here, so a core file that
// includes any of them, by whatever spelling or path, does not compile.
#pragma once
#if defined(__GNUC__)
#pragma GCC poison QTGUIGLOBAL_H QTWIDGETSGLOBAL_H
#endif
