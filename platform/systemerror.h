#pragma once

#include <QString>

// What the system calls an errno value, as strerror() words it, from any thread: the
// readers and the report's write run on the pool's threads, where strerror()'s one buffer
// could be rewritten by another thread before it is copied.
QString systemErrorText(int number);
